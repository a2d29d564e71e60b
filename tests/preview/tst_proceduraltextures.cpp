// Procedural textures, colour utilities and the file node's colour
// controls as mayapreview draws them: each case writes a scene with a
// plane square to an orthographic camera, runs the real program on it and
// compares pixels with the colour the node's documented formula gives.

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cmath>
#include <functional>

namespace
{

// These match the resolution set in SceneStart. With a camera 20 units wide, 200 pixels give 10
// pixels a unit, so the plane, 8 units across, covers columns 60 to 139 and rows 10 to 89. The
// pixel arithmetic in compare and in the tests' own loops rests on that scale, so all of it must
// change together.
const int Width = 200;
const int Height = 100;

using Rgb = std::array<double, 3>;
// The colour expected at a plane UV; false where the pixel sits too near
// an edge of the pattern to tell.
using Expected = std::function<bool(double u, double v, Rgb *rgb)>;

// An orthographic camera at z = 10 looking down -Z, 20 units wide, and a
// plane from (-4, -4) to (4, 4) facing it, UV (0, 0) at its lower left.
const QByteArray SceneStart = "//Maya ASCII 2024 scene\n"
                              "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 10 ;\n"
                              "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".o\" yes;\n"
                              "\tsetAttr \".ow\" 20;\n"
                              "createNode transform -n \"plane\";\ncreateNode mesh -n \"planeShape\" -p \"plane\";\n"
                              "\tsetAttr \".uvst[0].uvsn\" -type \"string\" \"map1\";\n"
                              "\tsetAttr -s 4 \".uvst[0].uvsp[0:3]\" -type \"float2\" 0 0 1 0 1 1 0 1;\n"
                              "\tsetAttr -s 4 \".vt[0:3]\" -4 -4 0 4 -4 0 4 4 0 -4 4 0;\n"
                              "\tsetAttr -s 4 \".ed[0:3]\" 0 1 0 1 2 0 2 3 0 3 0 0;\n"
                              "\tsetAttr -s 1 \".fc[0]\" -type \"polyFaces\" f 4 0 1 2 3 mu 0 4 0 1 2 3;\n"
                              "select -ne :defaultResolution;\n\tsetAttr \".w\" 200;\n\tsetAttr \".h\" 100;\n"
                              // Diffuse 1 under the default light straight on: the colour shows as it is.
                              "createNode lambert -n \"mat\";\n\tsetAttr \".dc\" 1;\n"
                              "createNode shadingEngine -n \"sg\";\nconnectAttr \"mat.oc\" \"sg.ss\";\n"
                              "connectAttr \"planeShape.iog\" \"sg.dsm\" -na;\n";

// Nine significant digits, written the same way whatever the machine's locale. Very large values
// come out with an exponent, 1e30 as 1e+30.
QByteArray number(double v)
{
    return QByteArray::number(v, 'g', 9);
}

// The three channels with blanks between, the form a setAttr of type float3 or float2 list
// expects; callers add the closing blank and semicolon.
QByteArray color(const Rgb &c)
{
    return number(c[0]) + ' ' + number(c[1]) + ' ' + number(c[2]);
}

// The line names no node, so it applies to the node created or selected last. It must follow that
// node's createNode line before another node is made.
QByteArray setColor(const char *attribute, const Rgb &c)
{
    return QByteArray("\tsetAttr \".") + attribute + "\" -type \"float3\" " + color(c) + " ;\n";
}

// Switches and enums go through here too, as plain numbers. Like setColor it acts on the current
// node, and a later line for the same attribute replaces an earlier one, which some rows use to
// override what ramp wrote.
QByteArray setValue(const char *attribute, double v)
{
    return QByteArray("\tsetAttr \".") + attribute + "\" " + number(v) + ";\n";
}

QByteArray node(const char *type, const char *name)
{
    return QByteArray("createNode ") + type + " -n \"" + name + "\";\n";
}

// Source first, destination second. Both ends carry their node's name, so unlike the setAttr lines
// these do not depend on which node is current.
QByteArray linked(const QByteArray &from, const QByteArray &to)
{
    return "connectAttr \"" + from + "\" \"" + to + "\";\n";
}

// A place2dTexture feeding a texture's UVs.
QByteArray placed(const char *texture, const char *placement, const QByteArray &attributes = QByteArray())
{
    return node("place2dTexture", placement) + attributes + linked(QByteArray(placement) + ".o", QByteArray(texture) + ".uv");
}

// A ramp of two entries, from (position 0) to (position 1), of a type and
// interpolation.
QByteArray ramp(const char *name, int type, int interpolation, const Rgb &from, const Rgb &to)
{
    // The ramp is still the current node when this text ends, so a caller may append further
    // setAttr lines for it, as placement does for the default colour. No placement is connected:
    // on its own the ramp is expected to follow the plane's UV.
    return node("ramp", name) + setValue("t", type) + setValue("in", interpolation) + "\tsetAttr -s 2 \".cel\";\n"
        + setValue("cel[0].ep", 0) + setColor("cel[0].ec", from) + setValue("cel[1].ep", 1)
        + setColor("cel[1].ec", to);
}

// Floor rather than truncation keeps the result positive left of zero: -0.4 gives 0.6, the place
// within its repeat.
double fraction(double x)
{
    return x - std::floor(x);
}

// True within margin of a whole number on either side: with margin 0.1 both 2.05 and 1.95 count.
// The margin is in the units of x, so callers scale it by the factor they scaled the coordinate
// with.
bool nearWhole(double x, double margin)
{
    const double f = fraction(x);
    return f < margin || f > 1 - margin;
}

// The weight is not clamped, so a t outside 0 to 1 runs past a or b; callers that need a limit
// clamp first.
double mix(double a, double b, double t)
{
    return a + (b - a) * t;
}

Rgb mix(const Rgb &a, const Rgb &b, double t)
{
    return {mix(a[0], b[0], t), mix(a[1], b[1], t), mix(a[2], b[2], t)};
}

// The weights add up to 1, so a grey keeps its value. The fill colour (200, 100, 40) used for the
// file node gives 60 + 59 + 4.4 = 123.4, about 0.484.
double luminance(const Rgb &c)
{
    return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
}

// Maya's checker: colour 2 where exactly one of the coordinates lies in
// the upper half of its square; contrast pulls both towards their mean.
Rgb checker(double s, double t, const Rgb &c1, const Rgb &c2, double contrast)
{
    // At (0.25, 0.75) only t is in its upper half, so colour 2 shows; at (0.75, 0.75) both are, so
    // colour 1 does.
    const bool second = (fraction(s) >= 0.5) != (fraction(t) >= 0.5);
    // With white and black and a contrast of 0.5 the mean is 0.5 and the squares come out at 0.75
    // and 0.25. At contrast 0 both are the mean and the pattern is gone.
    const Rgb mean = mix(c1, c2, 0.5);
    return second ? mix(mean, c2, contrast) : mix(mean, c1, contrast);
}

// Margins in UV: a pixel spans 1/80 of the plane's UV range.
const double Pixel = 1.0 / 80.0;

// The result of one run. An exitCode still at -1 means the scene could not be written or the
// program did not finish in time; errors is then empty and picture null, so tests look at the exit
// code before the other two.
struct Rendered {
    QImage picture;
    QByteArray errors;
    int exitCode = -1;
};

// Writes the scene into dir, runs mayapreview there and reads back what it left. The caller owns
// dir and must keep it alive until this returns; pictures the scene names are put in the same
// directory beforehand.
Rendered render(const QTemporaryDir &dir, const QByteArray &scene)
{
    Rendered r;
    QFile file(dir.filePath("scene.ma"));
    if (!file.open(QIODevice::WriteOnly))
        return r;
    file.write(scene);
    // Closing flushes the text to disk; the program could otherwise read a scene cut short.
    file.close();
    QProcess process;
    // The directory of the program comes from the environment variable QMAYA_BIN_DIR, which must
    // be set for the tests to find it. The picture goes into dir under the name pic.
    process.start(qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview"),
                  {QStringLiteral("-rd"), dir.path(), QStringLiteral("-im"), QStringLiteral("pic"), file.fileName()});
    // A run that takes over a minute, or does not start, is given up with exitCode still -1, which
    // the callers' first QCOMPARE reports.
    if (!process.waitForFinished(60000))
        return r;
    r.exitCode = process.exitCode();
    r.errors = process.readAllStandardError();
    r.picture = QImage(dir.filePath(QStringLiteral("pic.1.tga")), "tga");
    return r;
}

// The colour got is shown as hexadecimal and the one expected as 0 to 255 without clamping or
// rounding, so an expected value such as 280 shows that the formula went over white.
QString describe(const QColor &got, const Rgb &expected, int x, int y, double u, double v)
{
    return QStringLiteral("pixel (%1, %2), uv (%3, %4): got %5, expected (%6, %7, %8)")
        .arg(x)
        .arg(y)
        .arg(u)
        .arg(v)
        .arg(got.name())
        .arg(expected[0] * 255)
        .arg(expected[1] * 255)
        .arg(expected[2] * 255);
}

// Every third pixel over the plane compared with expected; the number
// compared.
int compare(const QImage &picture, const Expected &expected, int tolerance, QString *failure)
{
    int checked = 0;
    // The samples run from row 12 to 87 and column 62 to 137, 26 each way and 676 in all. They
    // stay two pixels inside the plane, so its blended outline is not compared.
    for (int py = 12; py < 88; py += 3) {
        for (int px = 62; px < 138; px += 3) {
            // The half takes the pixel's centre. Rows count downwards while y grows upwards, hence
            // the subtraction: pixel (62, 12) is at x = -3.75, y = 3.75, which is UV (0.03125,
            // 0.96875).
            const double x = (px + 0.5) / 10.0 - 10.0, y = 5.0 - (py + 0.5) / 10.0;
            const double u = (x + 4) / 8, v = (y + 4) / 8;
            Rgb rgb{};
            // Pixels the formula declines are not counted, so a formula that declined them all
            // would give 0. That is why callers also ask for a least number compared.
            if (!expected(u, v, &rgb))
                continue;
            const QColor got = picture.pixelColor(px, py);
            // The picture holds 8 bits a channel and cannot show values outside 0 to 1, so the
            // formula's result is clamped and rounded the same way before the two are compared.
            const int want[3] = {int(std::lround(std::clamp(rgb[0], 0.0, 1.0) * 255)),
                                 int(std::lround(std::clamp(rgb[1], 0.0, 1.0) * 255)),
                                 int(std::lround(std::clamp(rgb[2], 0.0, 1.0) * 255))};
            if (std::abs(got.red() - want[0]) > tolerance || std::abs(got.green() - want[1]) > tolerance
                || std::abs(got.blue() - want[2]) > tolerance) {
                *failure = describe(got, rgb, px, py, u, v);
                // -1 sets a mismatch apart from a count of 0. Only the first pixel that differs is
                // described.
                return -1;
            }
            ++checked;
        }
    }
    return checked;
}

// The picture is one flat colour, so neither placement nor filtering can alter the value a texture
// lookup gives. The format has no alpha, which is why the alpha cases count on 1. QVERIFY returns
// from this function only: a failed save marks the test as failed, but the caller runs on.
void writePicture(const QString &path, const QColor &fill, int side = 8)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(fill);
    // Makes the directories the name needs, since saving an image does not create them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(image.save(path, "PNG"));
}

Rgb rgbOf(const QColor &c)
{
    return {c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0};
}

// The sRGB curve: a straight foot up to 0.04045, then a power. The fill's red, 200 / 255 = 0.784,
// becomes about 0.578.
double srgbToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

// QTest stores row values as meta types, so addColumn and QFETCH need this for a std::function. It
// stands outside the unnamed namespace because the macro must be used at global scope.
Q_DECLARE_METATYPE(Expected)

class ProceduralTexturesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls each slot ending in _data first and then the slot of the same name once for each
    // row it made. The two are tied by name alone, so they must be renamed together.
    void proceduralNodes_data();
    void proceduralNodes();
    void placement_data();
    void placement();
    void noiseUV_data();
    void noiseUV();
    void fileControls_data();
    void fileControls();
    void boundedNetworks_data();
    void boundedNetworks();
    void distantCheckerIsFiltered_data();
    void distantCheckerIsFiltered();
    void noiseFinerThanAPixelIsItsMean_data();
    void noiseFinerThanAPixelIsItsMean();
    void reliefIsNoted_data();
    void reliefIsNoted();

private:
    // Not a slot, so QTest does not run it as a test. The tolerance is in steps of 255 for each
    // channel; least is the number of pixels, out of the 676 sampled, that the formula must have
    // accepted.
    void check(const QByteArray &scene, const Expected &expected, int tolerance = 2, int least = 100);
};

// The order of the checks matters: a failed run leaves no messages and no picture, so the exit
// code comes first, and the size is settled before any pixel is read. The macros return from here
// only, so callers have nothing after the call that relies on success.
void ProceduralTexturesTest::check(const QByteArray &scene, const Expected &expected, int tolerance, int least)
{
    QTemporaryDir dir;
    const Rendered r = render(dir, scene);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.errors.isEmpty(), r.errors.constData());
    QCOMPARE(r.picture.size(), QSize(Width, Height));
    QString failure;
    const int checked = compare(r.picture, expected, tolerance, &failure);
    // Two separate checks: the first reports a wrong pixel in words, the second a formula that
    // skipped too many pixels, with the number it did accept.
    QVERIFY2(checked >= 0, qPrintable(failure));
    QVERIFY2(checked >= least, qPrintable(QString::number(checked)));
}

// Each row holds node text that ends connected to the lambert's colour, and the formula for what
// should show. The formulas are stored and run after this function has returned, so they must
// capture by value; a captured reference to a local here would dangle.
void ProceduralTexturesTest::proceduralNodes_data()
{
    QTest::addColumn<QByteArray>("nodes");
    QTest::addColumn<Expected>("expected");

    const Rgb white{1, 1, 1}, black{0, 0, 0};
    const Rgb warm{0.9, 0.2, 0.1}, cool{0.1, 0.3, 0.8};
    // Margin around a checker's or grid's edges: a pixel and a half.
    const double m = 1.5 * Pixel;

    // The edges of the squares lie at each half of a repeat, where s * 2 is whole. As s * 2 runs
    // repeat * 2 times as fast as u, the margin is scaled by the same factor: at repeat 4 it is
    // 0.01875 * 8 = 0.15.
    for (int repeat : {1, 2, 3, 4}) {
        QTest::addRow("checker, defaults, repeat %d", repeat)
            << node("checker", "chk") + placed("chk", "p", "\tsetAttr \".re\" -type \"float2\" " + number(repeat) + ' '
                                                              + number(repeat) + " ;\n")
                + linked("chk.oc", "mat.c")
            << Expected([=](double u, double v, Rgb *c) {
                   const double s = u * repeat, t = v * repeat;
                   if (nearWhole(s * 2, m * repeat * 2) || nearWhole(t * 2, m * repeat * 2))
                       return false;
                   *c = checker(s, t, white, black, 1.0);
                   return true;
               });
    }
    // The repeats differ, 3 across and 2 up, so exchanged U and V would show. The margins follow
    // them: 3 * 2 = 6 for s and 2 * 2 = 4 for t.
    for (double contrast : {0.0, 0.5, 1.0}) {
        QTest::addRow("checker, colours, contrast %g", contrast)
            << node("checker", "chk") + setColor("c1", warm) + setColor("c2", cool) + setValue("c", contrast)
                + placed("chk", "p", "\tsetAttr \".re\" -type \"float2\" 3 2 ;\n") + linked("chk.oc", "mat.c")
            << Expected([=](double u, double v, Rgb *c) {
                   const double s = u * 3, t = v * 2;
                   if (nearWhole(s * 2, m * 6) || nearWhole(t * 2, m * 4))
                       return false;
                   *c = checker(s, t, warm, cool, contrast);
                   return true;
               });
    }
    // Files may name every attribute by its long name.
    QTest::newRow("checker and layeredTexture, long names")
        << QByteArray("createNode checker -n \"chk\";\n") + setColor("color1", warm) + setColor("color2", cool)
            + setValue("contrast", 0.5) + node("place2dTexture", "p")
            + "\tsetAttr \".repeatUV\" -type \"float2\" 3 2 ;\n" + linked("p.outUV", "chk.uvCoord")
            + node("layeredTexture", "lt") + setValue("inputs[0].alpha", 0.25) + setValue("inputs[0].blendMode", 4)
            + setColor("inputs[1].color", white) + setValue("inputs[1].blendMode", 0)
            + linked("chk.outColor", "lt.inputs[0].color") + linked("lt.outColor", "mat.color")
        << Expected([=](double u, double v, Rgb *c) {
               const double s = u * 3, t = v * 2;
               if (nearWhole(s * 2, m * 6) || nearWhole(t * 2, m * 4))
                   return false;
               const Rgb top = checker(s, t, warm, cool, 0.5);
               *c = {1 + top[0] * 0.25, 1 + top[1] * 0.25, 1 + top[2] * 0.25};
               return true;
           });
    // The red curve runs from 1 down to 0, the other two are left as they are, and the output
    // maximum of 0.5 halves all three: at u = 0.25 the colour is (0.375, 0.125, 0.125).
    // Interpolations are not set, so the row also rests on their defaults being linear.
    QTest::newRow("ramp and remapColor, long names")
        << QByteArray("createNode ramp -n \"rmp\";\n") + setValue("type", 1)
            + setValue("colorEntryList[0].position", 0) + setColor("colorEntryList[0].color", black)
            + setValue("colorEntryList[1].position", 1) + setColor("colorEntryList[1].color", white)
            + node("remapColor", "rc") + setValue("outputMax", 0.5) + setValue("red[0].red_Position", 0)
            + setValue("red[0].red_FloatValue", 1) + setValue("red[1].red_Position", 1)
            + setValue("red[1].red_FloatValue", 0) + linked("rmp.outColor", "rc.color")
            + linked("rc.outColor", "mat.color")
        << Expected([](double u, double, Rgb *c) {
               *c = {(1 - u) * 0.5, u * 0.5, u * 0.5};
               return true;
           });
    for (double width : {0.05, 0.2, 0.5}) {
        QTest::addRow("grid, u width %g", width)
            << node("grid", "grd") + setColor("fc", cool) + setValue("uw", width) + setValue("vw", 0.1)
                + placed("grd", "p", "\tsetAttr \".re\" -type \"float2\" 2 2 ;\n") + linked("grd.oc", "mat.c")
            << Expected([=](double u, double v, Rgb *c) {
                   // Lines centred on each repeat's edges, width wide.
                   const double s = u * 2 + width / 2, t = v * 2 + 0.05;
                   const double fs = fraction(s), ft = fraction(t);
                   // A line has an edge at 0 and one at its width, and the end of the repeat is
                   // the next line's start. Two repeats make s run twice as fast as u, so a margin
                   // of m in UV is 2 * m here.
                   const auto near = [&](double f, double w) {
                       return std::abs(f) < 2 * m || std::abs(f - w) < 2 * m || std::abs(f - 1) < 2 * m;
                   };
                   if (near(fs, width) || near(ft, 0.1))
                       return false;
                   *c = fs < width || ft < 0.1 ? white : cool;
                   // The line colour is not set in the scene, so white is the node's default; only
                   // the filler is given.
                   return true;
               });
    }
    // Ramps: types, then interpolations, over two entries.
    const struct {
        const char *name;
        int type;
        // Gives the place along the ramp, 0 to 1, for a plane UV. Radial divides the angle by a
        // full turn and adds a half, so straight up from the middle is 0.75. Circular and box
        // double the distance, so both reach 1 at the middle of the plane's sides.
        std::function<double(double, double)> position;
    } types[] = {
        {"V", 0, [](double, double v) { return v; }},
        {"U", 1, [](double u, double) { return u; }},
        {"diagonal", 2, [](double u, double v) { return (u + v) / 2; }},
        {"radial", 3, [](double u, double v) { return std::atan2(v - 0.5, u - 0.5) / (2 * std::acos(-1.0)) + 0.5; }},
        {"circular", 4, [](double u, double v) { return std::hypot(u - 0.5, v - 0.5) * 2; }},
        {"box", 5, [](double u, double v) { return std::max(std::abs(u - 0.5), std::abs(v - 0.5)) * 2; }},
    };
    for (const auto &type : types) {
        const auto position = type.position;
        QTest::addRow("ramp, %s, linear", type.name)
            << ramp("rmp", type.type, 1, warm, cool) + linked("rmp.oc", "mat.c")
            << Expected([=](double u, double v, Rgb *c) {
                   // In the plane's corners the circular ramp passes 1, up to about 1.41, and the
                   // clamp below holds the last entry's colour there.
                   const double p = position(u, v);
                   // The radial ramp's seam, left of the middle.
                   if (type.type == 3 && (std::abs(v - 0.5) < 2 * Pixel || std::hypot(u - 0.5, v - 0.5) < 0.05))
                       return false;
                   *c = mix(warm, cool, std::clamp(p, 0.0, 1.0));
                   return true;
               });
    }
    const struct {
        const char *name;
        int interpolation;
        // Maps the fraction of the way between two entries to the weight of the second. Halfway,
        // exponential up gives 0.25, exponential down 0.75 and smooth 0.5; with none the first
        // entry's colour holds all the way. Linear, number 1, is tried with the ramp types above.
        std::function<double(double)> blend;
    } interpolations[] = {
        {"none", 0, [](double) { return 0.0; }},
        {"exponential up", 2, [](double f) { return f * f; }},
        {"exponential down", 3, [](double f) { return 1 - (1 - f) * (1 - f); }},
        {"smooth", 4, [](double f) { return f * f * (3 - 2 * f); }},
    };
    for (const auto &i : interpolations) {
        const auto blend = i.blend;
        QTest::addRow("ramp, U, %s", i.name)
            << ramp("rmp", 1, i.interpolation, warm, cool) + linked("rmp.oc", "mat.c")
            << Expected([=](double u, double, Rgb *c) {
                   *c = mix(warm, cool, blend(u));
                   return true;
               });
    }
    // Three entries set in the compact form, out of order.
    QTest::newRow("ramp, V, three entries")
        << node("ramp", "rmp") + "\tsetAttr -s 3 \".cel\";\n" + setValue("cel[0].ep", 1) + setColor("cel[0].ec", cool)
            + setValue("cel[1].ep", 0) + setColor("cel[1].ec", warm) + setValue("cel[2].ep", 0.25)
            + setColor("cel[2].ec", white) + linked("rmp.oc", "mat.c")
        << Expected([=](double, double v, Rgb *c) {
               *c = v < 0.25 ? mix(warm, white, v / 0.25) : mix(white, cool, (v - 0.25) / 0.75);
               // Entries count by position, not by index: warm at 0, white at 0.25, cool at 1. At
               // v = 0.625 the colour is halfway from white to cool.
               return true;
           });

    // An entry's colour from a texture: the ramp blends into the checker.
    QTest::newRow("ramp, V, entry from a checker")
        << ramp("rmp", 0, 1, warm, black) + node("checker", "chk") + setColor("c1", white) + setColor("c2", cool)
            + placed("chk", "p", "\tsetAttr \".re\" -type \"float2\" 2 2 ;\n") + linked("chk.oc", "rmp.cel[1].ec")
            + linked("rmp.oc", "mat.c")
        << Expected([=](double u, double v, Rgb *c) {
               const double s = u * 2, t = v * 2;
               if (nearWhole(s * 2, m * 4) || nearWhole(t * 2, m * 4))
                   return false;
               *c = mix(warm, checker(s, t, white, cool, 1), v);
               // The black that ramp wrote for the second entry is replaced by the connection, so
               // it shows nowhere. The weight is v, so the checker is faint at the bottom and full
               // at the top.
               return true;
           });

    // Utilities over a U ramp from black to white (value u) and a V ramp
    // from black to white (value v).
    const QByteArray uRamp = ramp("ur", 1, 1, black, white), vRamp = ramp("vr", 0, 1, black, white);
    // The blender is the weight of colour 1, the ramp here; colour 2 has the rest, so three
    // quarters of the result is warm.
    QTest::newRow("blendColors, ramp and constant")
        << uRamp + node("blendColors", "bc") + setColor("c2", warm) + setValue("b", 0.25) + linked("ur.oc", "bc.c1")
            + linked("bc.op", "mat.c")
        << Expected([=](double u, double, Rgb *c) {
               *c = mix(warm, Rgb{u, u, u}, 0.25);
               return true;
           });
    // At u = 0 the blender is 0 and colour 2 shows; at u = 1 it is colour 1. Taking the two the
    // wrong way round would mirror the picture.
    QTest::newRow("blendColors, blender from a channel")
        << uRamp + node("blendColors", "bc") + setColor("c1", warm) + setColor("c2", cool) + linked("ur.ocr", "bc.b")
            + linked("bc.op", "mat.c")
        << Expected([=](double u, double, Rgb *c) {
               *c = mix(cool, warm, u);
               return true;
           });
    QTest::newRow("blendColors, defaults")
        << node("blendColors", "bc") + linked("bc.op", "mat.c")
        << Expected([](double, double, Rgb *c) {
               *c = {0.5, 0, 0.5}; // red and blue, half each
               return true;
           });
    // 0 passes the first input on, 1 multiplies, 2 divides and 3 raises to a power. The second
    // input has a value below and one above 1 among its channels, so each operation goes both
    // ways. Dividing by 0.25 passes white from u = 0.25 on, which compare clamps.
    for (int operation : {0, 1, 2, 3}) {
        const Rgb second{0.5, 2.0, 0.25};
        QTest::addRow("multiplyDivide, operation %d", operation)
            << uRamp + node("multiplyDivide", "md") + setValue("op", operation) + "\tsetAttr \".i2\" -type \"float3\" "
                + color(second) + " ;\n" + linked("ur.oc", "md.i1") + linked("md.o", "mat.c")
            << Expected([=](double u, double, Rgb *c) {
                   for (int k = 0; k < 3; ++k) {
                       const double b = second[size_t(k)];
                       (*c)[size_t(k)] = operation == 0 ? u : operation == 1 ? u * b : operation == 2 ? u / b : std::pow(u, b);
                   }
                   return u > 0.02;
               });
    }
    QTest::newRow("reverse")
        << uRamp + node("reverse", "rv") + linked("ur.oc", "rv.i") + linked("rv.o", "mat.c")
        << Expected([](double u, double, Rgb *c) {
               *c = {1 - u, 1 - u, 1 - u};
               return true;
           });
    // Green of the input is neither set nor connected, so it counts as 0 and comes out as 1. Red
    // and blue come from different ramps, which shows that each channel keeps its own source.
    QTest::newRow("reverse, channels one by one")
        << uRamp + vRamp + node("reverse", "rv") + linked("ur.ocr", "rv.ix") + linked("vr.ocg", "rv.iz")
            + linked("rv.o", "mat.c")
        << Expected([](double u, double v, Rgb *c) {
               *c = {1 - u, 1, 1 - v};
               return true;
           });
    QTest::newRow("shader colour fed channel by channel")
        << uRamp + vRamp + linked("ur.ocr", "mat.cr") + linked("vr.ocg", "mat.cb")
        << Expected([](double u, double v, Rgb *c) {
               *c = {u, 0.5, v}; // green: lambert's own colour, 0.5
               return true;
           });
    // Each channel is raised to one over its gamma: 2.2 brightens, 1 changes nothing, and 0.5
    // squares. At u = 0.25 blue is 0.0625.
    QTest::newRow("gammaCorrect")
        << uRamp + node("gammaCorrect", "gc") + "\tsetAttr \".g\" -type \"float3\" 2.2 1 0.5 ;\n"
            + linked("ur.oc", "gc.v") + linked("gc.ov", "mat.c")
        << Expected([](double u, double, Rgb *c) {
               *c = {std::pow(u, 1 / 2.2), u, u * u};
               return u > 0.02;
           });
    // The bounds differ in each channel, so a bound taken from the wrong one would show.
    QTest::newRow("clamp")
        << uRamp + node("clamp", "cl") + "\tsetAttr \".mn\" -type \"float3\" 0.2 0.3 0 ;\n"
            + "\tsetAttr \".mx\" -type \"float3\" 0.7 0.6 0.5 ;\n" + linked("ur.oc", "cl.ip") + linked("cl.op", "mat.c")
        << Expected([](double u, double, Rgb *c) {
               *c = {std::clamp(u, 0.2, 0.7), std::clamp(u, 0.3, 0.6), std::clamp(u, 0.0, 0.5)};
               return true;
           });
    // The node gives a single number, which cannot feed a colour directly. As the blender between
    // white and black it becomes a grey of the same value.
    QTest::newRow("luminance")
        << ramp("rmp", 1, 1, warm, cool) + node("luminance", "lm") + linked("rmp.oc", "lm.v")
            + node("blendColors", "bc") + setColor("c1", white) + setColor("c2", black) + linked("lm.ov", "bc.b")
            + linked("bc.op", "mat.c")
        << Expected([=](double u, double, Rgb *c) {
               const double l = luminance(mix(warm, cool, u));
               *c = {l, l, l};
               return true;
           });
    // The third input is a set value and the first two are connected, so both kinds are mixed in
    // one list. Operation 2 takes all later inputs from the first. At u = 0.5, v = 0.25 red is
    // 0.85, 0.15 and about 0.283 for operations 1, 2 and 3.
    for (int operation : {1, 2, 3}) {
        QTest::addRow("plusMinusAverage, operation %d", operation)
            << uRamp + vRamp + node("plusMinusAverage", "pma") + setValue("op", operation)
                + "\tsetAttr \".i3[2]\" -type \"float3\" 0.1 0.2 0.05 ;\n" + linked("ur.oc", "pma.i3[0]")
                + linked("vr.oc", "pma.i3[1]") + linked("pma.o3", "mat.c")
            << Expected([=](double u, double v, Rgb *c) {
                   const Rgb third{0.1, 0.2, 0.05};
                   for (size_t k = 0; k < 3; ++k) {
                       const double sum = u + v + third[k];
                       (*c)[k] = operation == 1 ? sum : operation == 2 ? u - v - third[k] : sum / 3;
                   }
                   return true;
               });
    }
    {
        // Red curve lifted and narrowed, green turned over, blue as it is.
        QTest::newRow("remapColor")
            << uRamp + node("remapColor", "rc") + "\tsetAttr -s 2 \".r[0:1]\" 0 0.2 1 1 0.8 1;\n"
                + setValue("g[0].gp", 0) + setValue("g[0].gfv", 1) + setValue("g[0].gi", 1) + setValue("g[1].gp", 1)
                + setValue("g[1].gfv", 0) + setValue("g[1].gi", 1) + setValue("omx", 0.5)
                + linked("ur.oc", "rc.cl") + linked("rc.oc", "mat.c")
            << Expected([](double u, double, Rgb *c) {
                   *c = {(0.2 + 0.6 * u) * 0.5, (1 - u) * 0.5, u * 0.5};
                   return true;
               });
        // The range 0.25 to 0.75 is stretched to 0 to 1 and clamped before the curves: u = 0.375
        // gives 0.25, and u = 0.1 gives 0.
        QTest::newRow("remapColor, input range")
            << uRamp + node("remapColor", "rc") + setValue("imn", 0.25) + setValue("imx", 0.75)
                + linked("ur.oc", "rc.cl") + linked("rc.oc", "mat.c")
            << Expected([](double u, double, Rgb *c) {
                   const double x = std::clamp((u - 0.25) / 0.5, 0.0, 1.0);
                   *c = {x, x, x};
                   return true;
               });
    }
    // layeredTexture: a checker on top at alpha 0.5 over a U ramp, by
    // blend mode.
    // The bottom layer, a U ramp, is grey: saturation moves it nowhere,
    // and saturate and desaturate are tried over a coloured ramp below.
    const struct {
        int mode;
        // Works on one channel: fg is the upper layer, bg the lower and a the upper one's alpha.
        // Modes 10 and 11 are missing because they need the luminance of all three channels, so
        // they have a loop of their own below.
        std::function<double(double fg, double bg, double a)> blend;
    } modes[] = {
        {0, [](double fg, double, double) { return fg; }},
        {1, [](double fg, double bg, double a) { return fg * a + bg * (1 - a); }},
        {2, [](double, double bg, double a) { return bg * a; }},
        {3, [](double, double bg, double a) { return bg * (1 - a); }},
        {4, [](double fg, double bg, double a) { return bg + fg * a; }},
        {5, [](double fg, double bg, double a) { return bg - fg * a; }},
        {6, [](double fg, double bg, double a) { return bg * (fg * a + 1 - a); }},
        {7, [](double fg, double bg, double a) { return mix(bg, std::abs(fg - bg), a); }},
        {8, [](double fg, double bg, double a) { return mix(bg, std::max(fg, bg), a); }},
        {9, [](double fg, double bg, double a) { return mix(bg, std::min(fg, bg), a); }},
        {12, [](double fg, double bg, double a) { return bg * (2 * fg * a + 1 - a); }},
    };
    for (const auto &mode : modes) {
        const auto blend = mode.blend;
        // Layer 0 is the top one. The bottom layer has mode 0, which takes its colour as it is, so
        // the formula's bg is simply the ramp's u.
        QTest::addRow("layeredTexture, blend mode %d", mode.mode)
            << uRamp + node("checker", "chk") + setColor("c1", warm) + setColor("c2", cool)
                + placed("chk", "p", "\tsetAttr \".re\" -type \"float2\" 2 2 ;\n") + node("layeredTexture", "lt")
                + setValue("cs[0].a", 0.5) + setValue("cs[0].bm", mode.mode) + setValue("cs[1].bm", 0)
                + linked("chk.oc", "lt.cs[0].c") + linked("ur.oc", "lt.cs[1].c") + linked("lt.oc", "mat.c")
            << Expected([=](double u, double v, Rgb *c) {
                   const double s = u * 2, t = v * 2;
                   if (nearWhole(s * 2, m * 4) || nearWhole(t * 2, m * 4))
                       return false;
                   const Rgb top = checker(s, t, warm, cool, 1);
                   for (size_t k = 0; k < 3; ++k)
                       (*c)[k] = blend(top[k], u, 0.5);
                   return true;
               });
    }
    for (int mode : {10, 11}) {
        QTest::addRow("layeredTexture, blend mode %d", mode)
            << ramp("cr", 1, 1, warm, cool) + node("checker", "chk") + setColor("c1", Rgb{0.2, 0.6, 1})
                + setColor("c2", Rgb{1, 0.5, 0}) + placed("chk", "p", "\tsetAttr \".re\" -type \"float2\" 2 2 ;\n")
                + node("layeredTexture", "lt") + setValue("cs[0].a", 0.5) + setValue("cs[0].bm", mode)
                + setValue("cs[1].bm", 0) + linked("chk.oc", "lt.cs[0].c") + linked("cr.oc", "lt.cs[1].c")
                + linked("lt.oc", "mat.c")
            << Expected([=](double u, double v, Rgb *c) {
                   const double s = u * 2, t = v * 2;
                   if (nearWhole(s * 2, m * 4) || nearWhole(t * 2, m * 4))
                       return false;
                   const Rgb top = checker(s, t, Rgb{0.2, 0.6, 1}, Rgb{1, 0.5, 0}, 1), bottom = mix(warm, cool, u);
                   // Saturation moves each channel away from or towards the lower layer's own
                   // grey, by the same channel of the upper layer. Where that is 0.2 at alpha 0.5,
                   // the distance is multiplied by 1.1 in mode 10 and by 0.9 in mode 11.
                   const double grey = luminance(bottom);
                   for (size_t k = 0; k < 3; ++k) {
                       const double push = mode == 10 ? 1 + top[k] * 0.5 : 1 - top[k] * 0.5;
                       (*c)[k] = grey + (bottom[k] - grey) * push;
                   }
                   return true;
               });
    }
    // If the hidden white layer were counted it would change the whole picture. The second layer
    // sets no blend mode, so the row also shows that the default lays it over what is below by its
    // alpha, here the V ramp.
    QTest::newRow("layeredTexture, hidden layer and alpha from a texture")
        << uRamp + vRamp + node("layeredTexture", "lt") + setColor("cs[0].c", white) + setValue("cs[0].iv", 0)
            + setColor("cs[1].c", warm) + linked("vr.ocr", "lt.cs[1].a") + setColor("cs[2].c", cool)
            + setValue("cs[2].bm", 0) + linked("lt.oc", "mat.c")
        << Expected([=](double, double v, Rgb *c) {
               *c = mix(cool, warm, v);
               return true;
           });
    // Noise: without amplitude, the mean and the threshold only.
    for (double threshold : {0.0, 0.2, 0.6}) {
        // The mean is 0.5 and the threshold is added to it, with 1 as the limit: 0.2 gives 0.7,
        // and 0.6 gives 1 rather than 1.1.
        QTest::addRow("noise, no amplitude, threshold %g", threshold)
            << node("noise", "ns") + setValue("a", 0) + setValue("th", threshold) + linked("ns.oc", "mat.c")
            << Expected([=](double, double, Rgb *c) {
                   const double g = std::min(1.0, 0.5 + threshold);
                   *c = {g, g, g};
                   return true;
               });
    }
    // The gain multiplies before the offset is added, so the 0.5 becomes (0.45, 0.2, 0.25).
    QTest::newRow("noise, colour gain and offset")
        << node("noise", "ns") + setValue("a", 0) + setColor("cg", warm) + setColor("co", Rgb{0, 0.1, 0.2})
            + linked("ns.oc", "mat.c")
        << Expected([=](double, double, Rgb *c) {
               *c = {0.5 * warm[0], 0.5 * warm[1] + 0.1, 0.5 * warm[2] + 0.2};
               return true;
           });
    // Values out of all reason: squares far under a pixel average out,
    // noise too fine to see is its mean, unknown ramp kinds are V ramps.
    QTest::newRow("checker, repeat 1e30")
        << node("checker", "chk") + placed("chk", "p", "\tsetAttr \".re\" -type \"float2\" 1e30 -1e30 ;\n")
            + linked("chk.oc", "mat.c")
        << Expected([](double, double, Rgb *c) {
               *c = {0.5, 0.5, 0.5};
               return true;
           });
    // 1e300 fits no integer type and the frequency ratio is negative, so the program has to bound
    // such values before it turns them into enums or counts.
    QTest::newRow("noise, frequency and depth 1e30")
        << node("noise", "ns") + setValue("fq", 1e30) + setValue("dm", 1e30) + setValue("fr", -5)
            + setValue("nty", 1e300) + linked("ns.oc", "mat.c")
        << Expected([](double, double, Rgb *c) {
               *c = {0.5, 0.5, 0.5};
               return true;
           });
    // The ramp text writes valid settings first and the two later lines override them. What
    // remains must be the linear V ramp.
    QTest::newRow("ramp, type and interpolation out of range")
        << ramp("rmp", 0, 1, warm, cool) + setValue("t", 1e300) + setValue("in", -1e300) + linked("rmp.oc", "mat.c")
        << Expected([=](double, double v, Rgb *c) {
               *c = mix(warm, cool, v);
               return true;
           });
    // Inverting comes last, on the colour the square would have had: warm (0.9, 0.2, 0.1) shows as
    // (0.1, 0.8, 0.9).
    QTest::newRow("checker, invert")
        << node("checker", "chk") + setColor("c1", warm) + setColor("c2", cool) + setValue("i", 1)
            + placed("chk", "p", "\tsetAttr \".re\" -type \"float2\" 2 2 ;\n") + linked("chk.oc", "mat.c")
        << Expected([=](double u, double v, Rgb *c) {
               const double s = u * 2, t = v * 2;
               if (nearWhole(s * 2, m * 4) || nearWhole(t * 2, m * 4))
                   return false;
               const Rgb p = checker(s, t, warm, cool, 1);
               *c = {1 - p[0], 1 - p[1], 1 - p[2]};
               return true;
           });
}

void ProceduralTexturesTest::proceduralNodes()
{
    QFETCH(QByteArray, nodes);
    QFETCH(Expected, expected);
    // The row's text goes after SceneStart because it connects to the shader mat that SceneStart
    // creates.
    check(SceneStart + nodes, expected);
}

void ProceduralTexturesTest::placement_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<Expected>("expected");
    // A U ramp to red and a V ramp to green on one placement, summed: the
    // colour is the placed UV within its repeat; where the placement
    // leaves the texture both give their default colour, 0.3 blue.
    const struct Case {
        const char *name;
        QByteArray attributes;
        // These repeat as numbers what attributes says as scene text, and the formula uses only
        // the numbers. A row changed in one place must be changed in the other.
        double coverageU, coverageV, frameU, frameV, rotateFrame, repeatU, repeatV, offsetU, offsetV, rotate;
        bool wrapU, mirrorU, stagger;
        // Rows that stop before these two mean wrap V on and mirror V off.
        bool wrapV = true, mirrorV = false;
    } cases[] = {
        {"defaults", "", 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, true, false, false},
        {"repeat 2 x 3", "\tsetAttr \".re\" -type \"float2\" 2 3 ;\n", 1, 1, 0, 0, 0, 2, 3, 0, 0, 0, true, false, false},
        {"offset", "\tsetAttr \".of\" -type \"float2\" 0.25 -0.4 ;\n", 1, 1, 0, 0, 0, 1, 1, 0.25, -0.4, 0, true, false, false},
        {"rotate UV 30", "\tsetAttr \".r\" 30;\n", 1, 1, 0, 0, 0, 1, 1, 0, 0, 30, true, false, false},
        {"coverage 0.5 x 1", "\tsetAttr \".c\" -type \"float2\" 0.5 1 ;\n", 0.5, 1, 0, 0, 0, 1, 1, 0, 0, 0, true, false,
         false},
        {"coverage 0.6 x 0.8, no wrap U", "\tsetAttr \".c\" -type \"float2\" 0.6 0.8 ;\n\tsetAttr \".wu\" no;\n", 0.6,
         0.8, 0, 0, 0, 1, 1, 0, 0, 0, false, false, false},
        {"translate frame", "\tsetAttr \".c\" -type \"float2\" 0.5 0.5 ;\n\tsetAttr \".tf\" -type \"float2\" 0.25 0.1 ;\n",
         0.5, 0.5, 0.25, 0.1, 0, 1, 1, 0, 0, 0, true, false, false},
        {"rotate frame 90", "\tsetAttr \".rf\" 90;\n", 1, 1, 0, 0, 90, 1, 1, 0, 0, 0, true, false, false},
        {"mirror U", "\tsetAttr \".re\" -type \"float2\" 3 1 ;\n\tsetAttr \".mu\" yes;\n", 1, 1, 0, 0, 0, 3, 1, 0, 0, 0,
         true, true, false},
        {"no wrap U, offset", "\tsetAttr \".of\" -type \"float2\" 0.3 0 ;\n\tsetAttr \".wu\" no;\n", 1, 1, 0, 0, 0, 1, 1,
         0.3, 0, 0, false, false, false},
        {"stagger", "\tsetAttr \".re\" -type \"float2\" 2 2 ;\n\tsetAttr \".s\" yes;\n", 1, 1, 0, 0, 0, 2, 2, 0, 0, 0,
         true, false, true},
        {"mirror V", "\tsetAttr \".re\" -type \"float2\" 1 2 ;\n\tsetAttr \".mv\" yes;\n", 1, 1, 0, 0, 0, 1, 2, 0, 0, 0,
         true, false, false, true, true},
        {"no wrap V, offset", "\tsetAttr \".of\" -type \"float2\" 0 -0.35 ;\n\tsetAttr \".wv\" no;\n", 1, 1, 0, 0, 0, 1,
         1, 0, -0.35, 0, true, false, false, false, false},
        {"coverage 1 x 0.5, no wrap V", "\tsetAttr \".c\" -type \"float2\" 1 0.5 ;\n\tsetAttr \".wv\" no;\n", 1, 0.5, 0,
         0, 0, 1, 1, 0, 0, 0, true, false, false, false, false},
    };
    // The formula follows the placement in a fixed order: turn, shift and scale the frame, wrap
    // it, then repeat and offset, stagger, turn the UV, and at last cut or mirror. Exchanging
    // steps gives another picture as soon as two of them are set. The case is captured by copy
    // because the table is gone when the formula runs.
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.attributes << Expected([c](double u, double v, Rgb *rgb) {
            // Turns a point about (0.5, 0.5), not about the origin. Both distances are taken
            // before either value is written, so the second line does not use the first one's
            // result. At 90 degrees (1, 0.5) becomes (0.5, 1).
            const auto turn = [](double degrees, double *a, double *b) {
                const double r = degrees * std::acos(-1.0) / 180, da = *a - 0.5, db = *b - 0.5;
                *a = 0.5 + std::cos(r) * da - std::sin(r) * db;
                *b = 0.5 + std::sin(r) * da + std::cos(r) * db;
            };
            double fu = u, fv = v;
            // With a plain frame this part is skipped and fu, fv stay the plane's own UV.
            const bool framed = c.coverageU < 1 || c.coverageV < 1 || c.frameU != 0 || c.frameV != 0 || c.rotateFrame != 0;
            bool inside = true;
            if (framed) {
                turn(c.rotateFrame, &fu, &fv);
                // Turns a plane UV into a place within the frame, where 0 to 1 is covered. With a
                // frame at 0.25 and coverage 0.5, u = 0.5 is the frame's middle: 0.25 / 0.5 = 0.5.
                fu = (fu - c.frameU) / c.coverageU;
                fv = (fv - c.frameV) / c.coverageV;
                // With wrap on, the frame comes back once for each whole UV unit, which is 1 /
                // coverage in the frame's own units. At coverage 0.5 an fu of -0.25 becomes 1.75,
                // still outside the frame, so a gap remains between its copies.
                if (c.wrapU)
                    fu -= std::floor(fu * c.coverageU) / c.coverageU;
                if (c.wrapV)
                    fv -= std::floor(fv * c.coverageV) / c.coverageV;
                // Past the frame there is no texture. Within two pixels of its edges the two
                // colours may be blended, so those pixels are declined; dividing by the coverage
                // turns the pixels into frame units.
                inside = fu >= 0 && fu <= 1 && fv >= 0 && fv <= 1;
                // The frame's edges.
                if (std::abs(fu) < 2 * Pixel / c.coverageU || std::abs(fu - 1) < 2 * Pixel / c.coverageU
                    || std::abs(fv) < 2 * Pixel / c.coverageV || std::abs(fv - 1) < 2 * Pixel / c.coverageV)
                    return false;
            }
            // Repeat scales before the offset is added, so the offset counts in repeats: repeat 2
            // and offset 0.25 would take 0.5 to 1.25.
            double s = fu * c.repeatU + c.offsetU, t = fv * c.repeatV + c.offsetV;
            // Every other row, counted from the second, is moved half a repeat sideways. The row
            // is read from t before the UV is turned.
            if (c.stagger && int(std::floor(t)) % 2 == 1)
                s += 0.5;
            turn(c.rotate, &s, &t);
            // Without wrap only the repeat from 0 to 1 is drawn, however many there are. This is
            // tested on the turned and offset UV, so with an offset of 0.3 the texture ends at u =
            // 0.7.
            if (!c.wrapU && (s < 0 || s > 1)) {
                inside = false;
                if (std::abs(s) < 2 * Pixel || std::abs(s - 1) < 2 * Pixel)
                    return false;
            }
            if (!c.wrapV && (t < 0 || t > 1)) {
                inside = false;
                if (std::abs(t) < 2 * Pixel || std::abs(t - 1) < 2 * Pixel)
                    return false;
            }
            // Both ramps give their default colour here and the sum node adds them, 0.3 + 0.3.
            if (!inside) {
                *rgb = {0, 0, 0.6};
                return true;
            }
            double fs = fraction(s), ft = fraction(t);
            // Odd repeats run backwards. The test is for not 0 rather than for 1 because the
            // remainder of a negative odd number is -1 in C++.
            if (c.mirrorU && int(std::floor(s)) % 2 != 0)
                fs = 1 - fs;
            if (c.mirrorV && int(std::floor(t)) % 2 != 0)
                ft = 1 - ft;
            // The ramps' seams where a repeat starts again.
            const double margin = 2 * Pixel * std::max(c.repeatU / c.coverageU, c.repeatV / c.coverageV);
            if (fs < margin || fs > 1 - margin || ft < margin || ft > 1 - margin)
                return false;
            *rgb = {fs, ft, 0};
            return true;
        });
    }
}

// One placement drives both ramps, so red tells where U landed and green where V did, in a single
// picture.
void ProceduralTexturesTest::placement()
{
    QFETCH(QByteArray, attributes);
    QFETCH(Expected, expected);
    const Rgb black{0, 0, 0}, dim{0, 0, 0.3};
    // The default colour can be set right after ramp because the ramp is still the current node
    // there.
    const QByteArray scene = SceneStart + ramp("ur", 1, 1, black, Rgb{1, 0, 0}) + setColor("dc", dim)
        + ramp("vr", 0, 1, black, Rgb{0, 1, 0}) + setColor("dc", dim) + node("place2dTexture", "p") + attributes
        + linked("p.o", "ur.uv") + linked("p.o", "vr.uv") + node("plusMinusAverage", "pma")
        + linked("ur.oc", "pma.i3[0]") + linked("vr.oc", "pma.i3[1]") + linked("pma.o3", "mat.c");
    // The least count is lower than elsewhere because the margins at seams and frame edges take
    // away many pixels.
    check(scene, expected, 2, 60);
}

void ProceduralTexturesTest::noiseUV_data()
{
    QTest::addColumn<double>("amount");
    QTest::newRow("none") << 0.0;
    QTest::newRow("0.02") << 0.02;
    QTest::newRow("0.1") << 0.1;
}

// The noise has no formula here to compare with, so the test bounds it instead: the shift of U
// must stay within the amount and, where there is one, must be seen at all.
void ProceduralTexturesTest::noiseUV()
{
    QFETCH(double, amount);
    // A U ramp to red: red is the shifted U, within amount of the plane's.
    const QByteArray scene = SceneStart + ramp("ur", 1, 1, Rgb{0, 0, 0}, Rgb{1, 0, 0})
        + placed("ur", "p", "\tsetAttr \".n\" -type \"float2\" " + number(amount) + " 0 ;\n") + linked("ur.oc", "mat.c");
    QTemporaryDir dir;
    const Rendered r = render(dir, scene);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.errors.isEmpty(), r.errors.constData());
    double largest = 0;
    for (int py = 12; py < 88; py += 2) {
        // The columns are kept to u from about 0.13 to 0.86, so that even a shift of 0.1 stays
        // inside the ramp and does not jump across its seam.
        for (int px = 70; px < 130; px += 2) {
            const double u = ((px + 0.5) / 10.0 - 10.0 + 4) / 8;
            largest = std::max(largest, std::abs(r.picture.pixelColor(px, py).red() / 255.0 - u));
        }
    }
    // The extra 2.5 steps of 255 allow for rounding in the 8-bit picture; with amount 0 they are
    // the whole allowance.
    QVERIFY2(largest <= amount + 2.5 / 255, qPrintable(QString::number(largest)));
    // Without this a program that ignored the setting would pass, as its shift of 0 is within any
    // amount.
    if (amount > 0)
        QVERIFY2(largest > amount * 0.2, qPrintable(QString::number(largest)));
}

// The attributes follow the file node's own line and so apply to it, while extra makes further
// nodes and must connect the result to the shader. An empty picture means that none is written.
void ProceduralTexturesTest::fileControls_data()
{
    QTest::addColumn<QByteArray>("fileAttributes");
    QTest::addColumn<QByteArray>("extra");   // nodes after the file node "tex"
    QTest::addColumn<QString>("picture");    // written beside the scene
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<Expected>("expected");

    // Three different channels, so exchanged red and blue would show.
    const QColor fill(200, 100, 40);
    const Rgb f = rgbOf(fill);
    // For cases where the whole plane has one colour. It declines no pixel, so all 676 are
    // compared. The colour is captured by copy because the argument is often a temporary.
    const auto flat = [](const Rgb &c) {
        return Expected([c](double, double, Rgb *rgb) {
            *rgb = c;
            return true;
        });
    };
    const QByteArray toShader = linked("tex.oc", "mat.c");
    QTest::newRow("as it is") << QByteArray() << toShader << "tex.png" << fill << flat(f);
    // An exposure is a power of two: -1 halves the colour and 0.5 multiplies it by about 1.414,
    // which takes red from 200 to 283 and so to the limit of 255.
    for (double exposure : {-1.0, 0.5}) {
        const double scale = std::pow(2.0, exposure);
        QTest::addRow("exposure %g", exposure) << setValue("exp", exposure) << toShader << "tex.png" << fill
                                               << flat(Rgb{f[0] * scale, f[1] * scale, f[2] * scale});
    }
    QTest::newRow("invert") << setValue("i", 1) << toShader << "tex.png" << fill
                            << flat(Rgb{1 - f[0], 1 - f[1], 1 - f[2]});
    // The order is invert, then gain, then offset. Red goes from 0.784 to 0.216, then 0.108, then
    // 0.208.
    QTest::newRow("invert, gain, offset")
        << setValue("i", 1) + setColor("cg", Rgb{0.5, 1, 2}) + setColor("co", Rgb{0.1, 0, -0.1}) << toShader
        << "tex.png" << fill << flat(Rgb{(1 - f[0]) * 0.5 + 0.1, 1 - f[1], (1 - f[2]) * 2 - 0.1});
    // The file's alpha (1: the picture has none) through alpha gain and
    // offset, carried to a blend's blender.
    const QByteArray alphaBlend = node("blendColors", "bc") + setColor("c1", Rgb{1, 1, 1})
        + setColor("c2", Rgb{0, 0, 0}) + linked("tex.oa", "bc.b") + linked("bc.op", "mat.c");
    // The alpha of 1 times the gain plus 0.1 gives greys of 0.35 and 0.6, shown through the
    // blender because alpha is a single number.
    for (double gain : {0.25, 0.5}) {
        QTest::addRow("alpha gain %g, offset 0.1", gain)
            << setValue("ag", gain) + setValue("ao", 0.1) << alphaBlend << "tex.png" << fill
            << flat(Rgb{gain + 0.1, gain + 0.1, gain + 0.1});
    }
    // The luminance of the picture's colour takes the place of its alpha, so the grey is about
    // 0.484 rather than white.
    QTest::newRow("alpha is luminance") << setValue("ail", 1) << alphaBlend << "tex.png" << fill
                                        << flat(Rgb{luminance(f), luminance(f), luminance(f)});
    // In a network, a file without its picture gives its default colour.
    QTest::newRow("no picture, default colour")
        << setColor("dc", Rgb{0.2, 0.6, 0.4}) << node("reverse", "rv") + linked("tex.oc", "rv.i") + linked("rv.o", "mat.c")
        << "" << fill << flat(Rgb{0.8, 0.4, 0.6});
    // Frame numbers: the picture of the frame named, padding kept.
    for (int frame : {3, 12}) {
        // The file node names seq.0001.png, so the frame has to replace the digits and keep all
        // four places: 3 leads to seq.0003.png.
        QTest::addRow("frame extension %d, padded", frame)
            << setValue("ufe", 1) + setValue("fe", frame) << toShader << QString::asprintf("seq.%04d.png", frame) << fill
            << flat(f);
    }
    // Unset, the frame is the one drawn; keyed, its value there.
    const QByteArray startFrame = "select -ne :defaultRenderGlobals;\n\tsetAttr \".fs\" 4;\n";
    QTest::newRow("frame extension, the frame drawn")
        << setValue("ufe", 1) << startFrame + toShader << "seq.0004.png" << fill << flat(f);
    // The keys are pairs of time and value: 1 at 1, 7 at 4 and 19 at 10. The scene is drawn at
    // frame 4, so the picture wanted is number 7.
    QTest::newRow("frame extension, keyed")
        << setValue("ufe", 1)
        << startFrame + "createNode animCurveTU -n \"feCurve\";\n\tsetAttr -s 3 \".ktv[0:2]\"  1 1 4 7 10 19;\n"
            + linked("feCurve.o", "tex.fe") + toShader
        << "seq.0007.png" << fill << flat(f);
    // The offset is added to the frame number: 5 + 2 names picture 7.
    QTest::newRow("frame extension, offset")
        << setValue("ufe", 1) + setValue("fe", 5) + setValue("fo", 2) << toShader << "seq.0007.png" << fill << flat(f);
    // The file's own placement has the frame too: coverage leaves the
    // right half to the default colour.
    QTest::newRow("coverage of a file")
        << QByteArray() << placed("tex", "p", "\tsetAttr \".c\" -type \"float2\" 0.5 1 ;\n") + toShader << "tex.png"
        << fill << Expected([f](double u, double, Rgb *rgb) {
               if (std::abs(u - 0.5) < 2 * Pixel)
                   return false;
               *rgb = u < 0.5 ? f : Rgb{0.5, 0.5, 0.5};
               return true;
           });
    // Colour management: an sRGB picture decoded to linear before
    // shading; Raw and linear ones, and unmanaged scenes, as they are.
    const auto managed = [](bool on) {
        // The globals node is created after the file node, so the setting falls on it and not on
        // the texture.
        return node("colorManagementGlobals", "cmg") + setValue("cme", on ? 1 : 0) + linked("tex.oc", "mat.c");
    };
    const Rgb decoded{srgbToLinear(f[0]), srgbToLinear(f[1]), srgbToLinear(f[2])};
    QTest::newRow("managed, sRGB") << QByteArray("\tsetAttr \".cs\" -type \"string\" \"sRGB\";\n") << managed(true)
                                   << "tex.png" << fill << flat(decoded);
    // Names no colour space and expects the same as sRGB, the one chosen for such a picture by
    // default.
    QTest::newRow("managed, colour space by rule") << QByteArray() << managed(true) << "tex.png" << fill << flat(decoded);
    QTest::newRow("managed, Raw") << QByteArray("\tsetAttr \".cs\" -type \"string\" \"Raw\";\n") << managed(true)
                                  << "tex.png" << fill << flat(f);
    QTest::newRow("managed, scene-linear")
        << QByteArray("\tsetAttr \".cs\" -type \"string\" \"scene-linear Rec.709-sRGB\";\n") << managed(true)
        << "tex.png" << fill << flat(f);
    // The space's name carries the exponent, and decoding raises each channel to it. Two values
    // show that the number is read from the name.
    for (double gamma : {1.8, 2.2}) {
        QTest::addRow("managed, gamma %g", gamma)
            << "\tsetAttr \".cs\" -type \"string\" \"gamma " + number(gamma) + " Rec 709\";\n" << managed(true)
            << "tex.png" << fill << flat(Rgb{std::pow(f[0], gamma), std::pow(f[1], gamma), std::pow(f[2], gamma)});
    }
    // Scenes name Maya's globals node rather than create it.
    QTest::newRow("managed by the default globals")
        << QByteArray("\tsetAttr \".cs\" -type \"string\" \"sRGB\";\n")
        << "select -ne :defaultColorMgtGlobals;\n" + linked("tex.oc", "mat.c") << "tex.png" << fill << flat(decoded);
    QTest::newRow("default globals turned off")
        << QByteArray("\tsetAttr \".cs\" -type \"string\" \"sRGB\";\n")
        << "select -ne :defaultColorMgtGlobals;\n\tsetAttr \".cme\" no;\n" + linked("tex.oc", "mat.c") << "tex.png"
        << fill << flat(f);
    QTest::newRow("unmanaged, sRGB") << QByteArray("\tsetAttr \".cs\" -type \"string\" \"sRGB\";\n")
                                     << managed(false) << "tex.png" << fill << flat(f);
    // The file name holds the token <f> in place of digits, and the frame goes in without padding:
    // 9 gives tok.9.png.
    QTest::newRow("frame token") << setValue("ufe", 1) + setValue("fe", 9) << toShader << "tok.9.png" << fill << flat(f);
}

void ProceduralTexturesTest::fileControls()
{
    QFETCH(QByteArray, fileAttributes);
    QFETCH(QByteArray, extra);
    QFETCH(QString, picture);
    QFETCH(QColor, fill);
    QFETCH(Expected, expected);
    // The directory is made first because the pictures must lie beside the scene before the
    // program runs.
    QTemporaryDir dir;
    // Other frames of a sequence are there too, in another colour.
    writePicture(dir.filePath("seq.0001.png"), Qt::blue);
    if (!picture.isEmpty())
        writePicture(dir.filePath(picture), fill);
    // The name written in the scene differs on purpose from the picture that should be found: a
    // sequence is always named by its frame 1, which exists in blue, so a program that did not
    // work out the frame would draw blue. The name gone.png matches no file and brings the
    // warning.
    QByteArray name = picture.startsWith(QLatin1String("seq.")) ? "seq.0001.png"
        : picture.startsWith(QLatin1String("tok."))             ? "tok.<f>.png"
        : picture.isEmpty()                                     ? "gone.png"
                                                                : picture.toUtf8();
    const QByteArray scene = SceneStart + node("file", "tex") + "\tsetAttr \".ftn\" -type \"string\" \"" + name
        + "\";\n" + fileAttributes + extra;
    const Rendered r = render(dir, scene);
    QCOMPARE(r.exitCode, 0);
    // A missing picture is warned about; nothing else is.
    QCOMPARE(r.errors.isEmpty(), !picture.isEmpty());
    QString failure;
    const int checked = compare(r.picture, expected, 2, &failure);
    QVERIFY2(checked >= 0, qPrintable(failure));
    QVERIFY(checked >= 100);
}

void ProceduralTexturesTest::boundedNetworks_data()
{
    QTest::addColumn<QByteArray>("nodes");
    QTest::addColumn<QByteArray>("warning"); // expected on stderr, or empty: none
    QTest::addColumn<Expected>("expected");  // null: only that it draws

    const Rgb c{0.2, 0.4, 0.6};
    // Chains of reverse nodes around the depth the network follows (32
    // links from the shader).
    for (int length : {1, 31, 32, 33, 200}) {
        QByteArray nodes;
        // rv0 feeds the shader and each later node feeds the one before it, so only the last
        // node's own colour counts; in the others the connection stands in for the value set.
        for (int i = 0; i < length; ++i) {
            const QByteArray name = "rv" + QByteArray::number(i);
            nodes += node("reverse", name.constData()) + "\tsetAttr \".i\" -type \"float3\" " + color(c) + " ;\n";
            if (i > 0)
                nodes += linked(name + ".o", "rv" + QByteArray::number(i - 1) + ".i");
        }
        nodes += linked("rv0.o", "mat.c");
        // Each reverse undoes the one before, so an odd chain gives 1 - c and an even one c.
        // Length 32 is the longest that must come out right; 33 and 200 must warn, and no colour
        // is predicted for them.
        const bool odd = length % 2 == 1;
        QTest::addRow("chain of %d", length)
            << nodes << (length > 32 ? QByteArray("links deep") : QByteArray())
            << (length > 32 ? Expected() : Expected([=](double, double, Rgb *rgb) {
                   *rgb = odd ? Rgb{1 - c[0], 1 - c[1], 1 - c[2]} : c;
                   return true;
               }));
    }
    // An average of chains: 1 + inputs * length nodes around the 64 a
    // network holds.
    const struct {
        // The products give 63, 64, 65 and 129 nodes with the average itself, so the limit is
        // tried from both sides. The chains are short, so the limit on depth plays no part.
        int inputs, length;
    } fans[] = {{31, 2}, {21, 3}, {32, 2}, {32, 4}};
    for (const auto &fan : fans) {
        // Operation 3 averages. As all the chains are alike, the result is the colour of any one
        // of them, however many there are.
        QByteArray nodes = node("plusMinusAverage", "pma") + setValue("op", 3);
        for (int i = 0; i < fan.inputs; ++i) {
            for (int k = 0; k < fan.length; ++k) {
                const QByteArray name = "r" + QByteArray::number(i) + "_" + QByteArray::number(k);
                nodes += node("reverse", name.constData()) + "\tsetAttr \".i\" -type \"float3\" " + color(c) + " ;\n";
                nodes += linked(name + ".o", k == 0 ? "pma.i3[" + QByteArray::number(i) + "]"
                                                     : "r" + QByteArray::number(i) + "_" + QByteArray::number(k - 1) + ".i");
            }
        }
        nodes += linked("pma.o3", "mat.c");
        const int total = 1 + fan.inputs * fan.length;
        const bool odd = fan.length % 2 == 1;
        QTest::addRow("%d nodes", total)
            << nodes << (total > 64 ? QByteArray("more than 64 nodes") : QByteArray())
            << (total > 64 ? Expected() : Expected([=](double, double, Rgb *rgb) {
                   *rgb = odd ? Rgb{1 - c[0], 1 - c[1], 1 - c[2]} : c;
                   return true;
               }));
    }
    // A cycle: a's colour 1 from b, b's from a. Followed from the shader,
    // b's input from a is taken as set.
    const Rgb a1{0.9, 0.1, 0.1}, a2{0.1, 0.1, 0.9}, b1{0.1, 0.8, 0.1}, b2{0.5, 0.5, 0.5};
    QTest::newRow("cycle")
        << node("blendColors", "a") + setColor("c1", a1) + setColor("c2", a2) + setValue("b", 0.75)
            + node("blendColors", "b") + setColor("c1", b1) + setColor("c2", b2) + setValue("b", 0.5)
            + linked("b.op", "a.c1") + linked("a.op", "b.c1") + linked("a.op", "mat.c")
        << QByteArray("a cycle through a") << Expected([=](double, double, Rgb *rgb) {
               // With b's colour 1 as set, b is the mean of b1 and b2, (0.3, 0.65, 0.3). Three
               // quarters of that and a quarter of a2 give (0.25, 0.5125, 0.45).
               const Rgb b = mix(b2, b1, 0.5);
               *rgb = mix(a2, b, 0.75);
               return true;
           });
    // The node's own input is taken as set where the loop closes, so the colour is reversed once.
    QTest::newRow("self loop")
        << node("reverse", "r") + "\tsetAttr \".i\" -type \"float3\" " + color(c) + " ;\n" + linked("r.o", "r.i")
            + linked("r.o", "mat.c")
        << QByteArray("a cycle through r") << Expected([=](double, double, Rgb *rgb) {
               *rgb = {1 - c[0], 1 - c[1], 1 - c[2]};
               return true;
           });
}

void ProceduralTexturesTest::boundedNetworks()
{
    QFETCH(QByteArray, nodes);
    QFETCH(QByteArray, warning);
    QFETCH(Expected, expected);
    QTemporaryDir dir;
    const Rendered r = render(dir, SceneStart + nodes);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.picture.size(), QSize(Width, Height));
    // A row without a warning must leave stderr empty. With one, exactly one line is allowed, so a
    // network over a limit must not repeat the message for each node or pixel.
    if (warning.isEmpty())
        QVERIFY2(r.errors.isEmpty(), r.errors.constData());
    else
        QVERIFY2(r.errors.contains(warning) && r.errors.count('\n') == 1, r.errors.constData());
    // An empty std::function counts as false, which marks the rows whose colour after the cut is
    // not laid down.
    if (expected) {
        QString failure;
        const int checked = compare(r.picture, expected, 2, &failure);
        QVERIFY2(checked >= 100, qPrintable(failure));
    } else {
        // Cut short, the plane is still drawn in one flat colour.
        const QColor first = r.picture.pixelColor(70, 20), background = r.picture.pixelColor(5, 5);
        QVERIFY(first != background);
        QCOMPARE(r.picture.pixelColor(130, 80), first);
    }
}

void ProceduralTexturesTest::distantCheckerIsFiltered_data()
{
    // This is the number of squares across the plane's 80 pixels, not the placement's repeat,
    // which the test sets to half of it. 8 gives squares of 10 pixels, 20 of 4, 100 of 0.8, 320 of
    // a quarter and 640 of an eighth.
    QTest::addColumn<int>("repeat");
    // Squares of 5 pixels, 2, then under a pixel, down to 1/8.
    QTest::newRow("8 squares") << 8;
    QTest::newRow("20 squares") << 20;
    QTest::newRow("100 squares") << 100;
    QTest::newRow("320 squares") << 320;
    QTest::newRow("640 squares") << 640;
}

void ProceduralTexturesTest::distantCheckerIsFiltered()
{
    QFETCH(int, repeat);
    // 2 squares a repeat: the plane's 80 pixels see repeat * 2 squares.
    const QByteArray scene = SceneStart + node("checker", "chk")
        + placed("chk", "p", "\tsetAttr \".re\" -type \"float2\" " + number(repeat / 2.0) + ' ' + number(repeat / 2.0)
                     + " ;\n")
        + linked("chk.oc", "mat.c");
    QTemporaryDir dir;
    const Rendered r = render(dir, scene);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.errors.isEmpty(), r.errors.constData());
    double sum = 0, spread = 0;
    int count = 0;
    // 70 by 70 pixels, five in from the plane's outline. For squares of 10 pixels the columns cut
    // at the sides are halves of opposite colours, so black and white stay even and the mean is
    // not pulled.
    for (int py = 15; py < 85; ++py) {
        for (int px = 65; px < 135; ++px) {
            const double g = r.picture.pixelColor(px, py).green() / 255.0;
            sum += g;
            // The spread is taken about 0.5 and not about the measured mean, so a pure black and
            // white picture gives a deviation of 0.5 and an even grey gives 0.
            spread += (g - 0.5) * (g - 0.5);
            ++count;
        }
    }
    const double mean = sum / count, deviation = std::sqrt(spread / count);
    // Half white, half black on average, whatever the squares' size.
    QVERIFY2(std::abs(mean - 0.5) < 0.05, qPrintable(QString::number(mean)));
    // Squares of many pixels stay black and white; squares under a pixel
    // blend into grey rather than alias into patterns.
    const double squaresPerPixel = repeat / 80.0;
    if (squaresPerPixel < 0.25)
        QVERIFY2(deviation > 0.4, qPrintable(QString::number(deviation)));
    else if (squaresPerPixel >= 2)
        QVERIFY2(deviation < 0.1, qPrintable(QString::number(deviation)));
}

void ProceduralTexturesTest::noiseFinerThanAPixelIsItsMean_data()
{
    QTest::addColumn<double>("frequency");
    QTest::addColumn<int>("type");
    // The plane's 80 pixels see frequency noise cells: 0.05, 0.1, then half
    // a cell and more a pixel, where each octave has faded out.
    for (int type : {0, 1}) {
        for (double frequency : {4.0, 8.0, 40.0, 1000.0})
            QTest::addRow("%s, frequency %g", type ? "billow" : "perlin", frequency) << frequency << type;
    }
}

// The noise itself has no formula to compare with, so the picture is judged by its mean, its
// spread and its extremes over the plane.
void ProceduralTexturesTest::noiseFinerThanAPixelIsItsMean()
{
    QFETCH(double, frequency);
    QFETCH(int, type);
    QTemporaryDir dir;
    const Rendered r = render(dir, SceneStart + node("noise", "ns") + setValue("fq", frequency) + setValue("nty", type)
                                   + linked("ns.oc", "mat.c"));
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.errors.isEmpty(), r.errors.constData());
    double sum = 0, spread = 0;
    int count = 0, lowest = 255, highest = 0;
    for (int py = 12; py < 88; ++py) {
        for (int px = 62; px < 138; ++px) {
            const QColor c = r.picture.pixelColor(px, py);
            // The noise is grey, so green alone stands for the value in the sums below.
            QCOMPARE(c.red(), c.green());
            sum += c.green() / 255.0;
            spread += std::pow(c.green() / 255.0 - 0.5, 2);
            lowest = std::min(lowest, c.green());
            highest = std::max(highest, c.green());
            ++count;
        }
    }
    const double deviation = std::sqrt(spread / count);
    // Octaves of cells under two pixels fade to the mean, grey 0.5.
    if (frequency / 80 >= 0.5) {
        // 0.5 * 255 is 127.5 and rounds to 128. With lowest and highest both there, each pixel has
        // exactly that value, which a mean alone would not show.
        QCOMPARE(lowest, 128);
        QCOMPARE(highest, 128);
    } else {
        // Coarse noise must still vary, or a program that gave the mean everywhere would pass the
        // finer rows and this one too. The bound on the mean is loose because few cells fit on the
        // plane at these frequencies.
        QVERIFY2(deviation > 0.05 && highest - lowest > 60, qPrintable(QString::number(deviation)));
        QVERIFY2(std::abs(sum / count - 0.5) < 0.15, qPrintable(QString::number(sum / count)));
    }
}

void ProceduralTexturesTest::reliefIsNoted_data()
{
    QTest::addColumn<QByteArray>("nodes");
    QTest::addColumn<QByteArray>("note");
    // Without relief there must be no note at all, which the test takes from the empty text.
    QTest::newRow("none") << QByteArray() << QByteArray();
    // The checker feeds the bump alone and not the shader's colour, so the surface keeps the same
    // grey in all three rows.
    QTest::newRow("bump")
        << node("bump2d", "bmp") + node("checker", "chk") + linked("chk.oa", "bmp.bv") + linked("bmp.o", "mat.n")
        << QByteArray("bump and displacement are not drawn: 1 shader with a normal camera input");
    QTest::newRow("displacement")
        << node("displacementShader", "ds") + linked("ds.d", "sg.ds")
        << QByteArray("bump and displacement are not drawn: 1 shading group with displacement");
}

void ProceduralTexturesTest::reliefIsNoted()
{
    QFETCH(QByteArray, nodes);
    QFETCH(QByteArray, note);
    QTemporaryDir dir;
    const Rendered r = render(dir, SceneStart + nodes);
    QCOMPARE(r.exitCode, 0);
    if (note.isEmpty())
        QVERIFY2(r.errors.isEmpty(), r.errors.constData());
    else
        QVERIFY2(r.errors.contains(note), r.errors.constData());
    // The surface is drawn in its colour all the same: lambert's 0.5.
    QCOMPARE(r.picture.pixelColor(100, 50), QColor(128, 128, 128));
}

// Runs without a GUI application, which suffices because QImage and QColor need none. That lets
// the test run where there is no display.
QTEST_GUILESS_MAIN(ProceduralTexturesTest)
#include "tst_proceduraltextures.moc"
