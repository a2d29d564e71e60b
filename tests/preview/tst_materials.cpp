// Materials as Maya shades them: for each shader a plane facing the camera
// under one directional light, written here as a scene, drawn by the real
// mayapreview program, and the colour at the picture's middle compared with
// the shader's own formula worked out here from the same attribute values.

#include "preview/mbwriter.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QVector3D>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace
{

const double Pi = 3.14159265358979323846;

// Linear colour with no upper bound: sums may pass 1, and quantised clamps them at the end.
// Multiplying two colours works channel by channel.
struct Rgb {
    double r = 0.0, g = 0.0, b = 0.0;

    Rgb operator+(const Rgb &o) const { return {r + o.r, g + o.g, b + o.b}; }
    Rgb operator*(const Rgb &o) const { return {r * o.r, g * o.g, b * o.b}; }
    Rgb operator*(double s) const { return {r * s, g * s, b * s}; }
};

Rgb grey(double v)
{
    return {v, v, v};
}

// A shader's attributes as the test sets them: numbers, or colours as
// QVector3D; text as QString.
using Attributes = QVariantMap;

// fallback stands for the node's own default. setAttrs writes nothing for an absent key, so a row
// of defaults checks that the renderer starts from the same value.
double number(const Attributes &a, const QString &key, double fallback)
{
    return a.contains(key) ? a.value(key).toDouble() : fallback;
}

// The fallback is one number for all three channels, so a default that is not grey needs a case of
// its own, as PxrDisney's base colour has in expected.
Rgb colour(const Attributes &a, const QString &key, double fallback)
{
    if (!a.contains(key))
        return grey(fallback);
    const QVector3D v = a.value(key).value<QVector3D>();
    return {v.x(), v.y(), v.z()};
}

// Writes setAttr lines without a node name, so they apply to the node made or selected just before
// them. Keys come in sorted order, as QVariantMap keeps them. The value's type picks the form:
// QVector3D a float3, QString a quoted string, anything else a plain number.
QByteArray setAttrs(const Attributes &a)
{
    QByteArray s;
    for (auto it = a.begin(); it != a.end(); ++it) {
        s += "\tsetAttr \"." + it.key().toUtf8() + "\"";
        const QVariant &v = it.value();
        if (v.userType() == QMetaType::QVector3D) {
            const QVector3D c = v.value<QVector3D>();
            s += " -type \"float3\" " + QByteArray::number(c.x()) + ' ' + QByteArray::number(c.y()) + ' '
                + QByteArray::number(c.z()) + " ;\n";
        } else if (v.userType() == QMetaType::QString) {
            QByteArray text = v.toString().toUtf8();
            // Backslashes are doubled first. Done last, the step would double those that the quote
            // and newline steps add. A MaterialX document, with its line ends and quotes, passes
            // through here as one string.
            text.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n");
            s += " -type \"string\" \"" + text + "\";\n";
        } else {
            s += ' ' + QByteArray::number(v.toDouble(), 'g', 9) + ";\n";
        }
    }
    return s;
}

// The light: directional, of intensity I, shining along -Z turned by a
// about Y. The plane's normal is +Z and the orthographic eye looks along
// -Z, so Lambert's cosine n . l is cos a, the light mirrored about the
// normal meets the eye at r . v = cos a, and the half vector between light
// and eye makes n . h = cos(a / 2) with the normal.
struct Light {
    // lambert() already holds the intensity; mirrored() and halfway() are bare cosines, so a
    // highlight built on them has to be multiplied by the intensity once.
    double intensity;
    double turn; // degrees

    // Clamped at 0 so that a light behind the plane adds nothing: a turn of 180 has cosine -1 and
    // gives 0. A turn of 60 at intensity 1 gives 0.5.
    double lambert() const { return intensity * std::max(0.0, std::cos(turn * Pi / 180)); }
    double mirrored() const { return std::max(0.0, std::cos(turn * Pi / 180)); }
    // Dividing by 360 turns degrees into radians and halves the angle at once. A turn of 30 gives
    // cos 15 degrees, about 0.966.
    double halfway() const { return std::cos(turn * Pi / 360); }
};

// Blinn-Phong's lobe for a microfacet roughness r: (n . h)^(2 / r^2 - 2).
double roughLobe(const Light &l, double roughness)
{
    // Roughness 0.2 gives the exponent 48, 0.5 gives 6. From about 0.82 up the formula falls below
    // 1, and the max holds it there, so that the lobe does not turn flat at roughness 1. Roughness
    // has to be above 0, as it is divided by.
    return std::pow(l.halfway(), std::max(1.0, 2.0 / (roughness * roughness) - 2.0));
}

// Fresnel's reflectance straight on of a dielectric of index ior.
double facing(double ior)
{
    // Index 1.5 gives (0.5 / 2.5)^2 = 0.04, index 1.8 about 0.082.
    const double q = (ior - 1) / (ior + 1);
    return q * q;
}

// What expected hands to the tests: colour is the surface's own light, not yet weakened by its
// transparency. Blending is left to the caller, which knows what is behind. Transparency starts at
// 0, so a shader that sets none is opaque.
struct Shaded {
    Rgb colour;
    Rgb transparency; // share of what is behind that shows, per channel
};

// The metal-rough family: diffuse base weight x base colour x (1 - metal)
// under Lambert's law; a highlight of specular weight x colour x the
// reflectance (the dielectric's, blended to the base colour by
// metalness), spread by the roughness; emission on top.
Rgb metalRough(const Light &l, double weight, const Rgb &base, double metal, double specular, const Rgb &tint,
               double roughness, double dielectric)
{
    // At metal 0 this is the dielectric's grey, at metal 1 the base colour. Half metal with base
    // 0.9 and dielectric 0.04 gives 0.02 + 0.45 = 0.47.
    const Rgb reflectance = grey(dielectric) * (1 - metal) + base * metal;
    // The light's intensity enters each term once: through lambert() in the diffuse part and by
    // hand in the highlight. weight acts on the diffuse part and specular on the highlight, so
    // either can be switched off alone.
    return base * (weight * (1 - metal) * l.lambert())
        + tint * reflectance * (specular * roughLobe(l, roughness) * l.intensity);
}

// Each shader's colour from Maya's documentation of it and the defaults
// its node takes.
Shaded expected(const QByteArray &type, const Attributes &a, const Light &l)
{
    // Attributes are looked up under the names the scene text uses, short for some shaders and
    // long for others, and each fallback is that shader's default. A type that matches no branch
    // comes back black and opaque, so a new shader needs a branch here before it gets rows.
    Shaded s;
    if (type == "lambert" || type == "blinn" || type == "phong" || type == "phongE" || type == "anisotropic") {
        // colour x (diffuse x light + ambient colour) + incandescence +
        // highlight; transparency blends with what is behind.
        const Rgb c = colour(a, "c", 0.5);
        const double diffuse = number(a, "dc", 0.8);
        // The ambient colour is multiplied by the surface colour but not by the diffuse weight.
        // With diffuse 0, colour 0.6 and ambient 0.5 the result is 0.3, where scaling by diffuse
        // would give 0.
        s.colour = c * (grey(diffuse * l.lambert()) + colour(a, "ambc", 0)) + colour(a, "ic", 0);
        const Rgb specular = colour(a, "sc", 0.5);
        // Stays 0 for lambert, which therefore shows no highlight although specular has a fallback
        // of 0.5.
        double shine = 0.0;
        Rgb tint = grey(1);
        if (type == "phong") {
            shine = std::pow(l.mirrored(), number(a, "cp", 20));
        } else if (type == "blinn") {
            // Straight on, nh is 1 and the quotient is 1 for an eccentricity above 0. At
            // eccentricity 0.3 and a turn of 25 the quotient is 0.09 / 0.133, and its square about
            // 0.46.
            const double e2 = std::pow(number(a, "ec", 0.3), 2), nh = l.halfway();
            shine = std::pow(e2 / (nh * nh * (e2 - 1) + 1), 2);
        } else if (type == "phongE") {
            // The lobe is scaled by hls, so the defaults peak at 0.5 x 0.5 = 0.25 once the
            // specular colour is applied. wn colours the highlight and leaves the diffuse part
            // alone.
            shine = roughLobe(l, number(a, "rn", 0.5)) * number(a, "hls", 0.5);
            tint = colour(a, "wn", 1);
        } else if (type == "anisotropic") {
            // An even highlight as sharp as the mean spread over roughness.
            const double power = std::sqrt(number(a, "sprx", 13) * number(a, "spry", 3)) / number(a, "roug", 0.7);
            // The defaults give sqrt(13 x 3) / 0.7, about 8.9, as the exponent. The half angle is
            // the one direction that goes in, so the two spreads shape one round highlight.
            shine = std::pow(l.halfway(), power);
        }
        s.colour = s.colour + specular * tint * (shine * l.intensity);
        s.transparency = colour(a, "it", 0);
    } else if (type == "standardSurface" || type == "openPBRSurface") {
        const bool pbr = type == "openPBRSurface";
        const Rgb base = colour(a, "bc", 0.8);
        s.colour = metalRough(l, number(a, "b", 1), base, number(a, "m", 0), number(a, "s", 1), colour(a, "sc", 1),
                              number(a, "sr", pbr ? 0.3 : 0.2), facing(number(a, "sior", 1.5)));
        // OpenPBR's emission luminance is in nits, 1000 of them white.
        s.colour = s.colour + (pbr ? colour(a, "ec", 1) * (number(a, "el", 0) / 1000)
                                   : colour(a, "ec", 1) * number(a, "e", 0));
        // Rgb has no subtraction, hence the factor -1: transparency is 1 - opacity per channel,
        // and the default opacity 1 gives 0.
        if (!pbr)
            s.transparency = grey(1) + colour(a, "o", 1) * -1.0;
    } else if (type == "aiStandardSurface") {
        // The subsurface weight mixes its colour into the diffuse in place
        // of the base's; the highlight keeps the base colour.
        const Rgb base = colour(a, "base_color", 1);
        // The subsurface share is taken out of the base weight and, like the diffuse part,
        // vanishes as metalness grows. Base 0.6, subsurface 0.25 and metalness 0.3 give diffuse
        // weights of 0.45 x 0.7 = 0.315 for the base colour and 0.25 x 0.7 = 0.175 for the
        // subsurface colour.
        const double subsurface = number(a, "subsurface", 0), metal = number(a, "metalness", 0);
        s.colour = metalRough(l, (1 - subsurface) * number(a, "base", 0.8), base, metal, number(a, "specular", 1),
                              colour(a, "specular_color", 1), number(a, "specular_roughness", 0.2),
                              facing(number(a, "specular_IOR", 1.5)))
            + colour(a, "subsurface_color", 1) * (subsurface * (1 - metal) * l.lambert())
            + colour(a, "emission_color", 1) * number(a, "emission", 0);
        s.transparency = grey(1) + colour(a, "opacity", 1) * -1.0;
    } else if (type == "usdPreviewSurface" || type == "pxrUsdPreviewSurface") {
        const Rgb base = colour(a, "dc", 0.18);
        const double metal = number(a, "mtl", 0), roughness = number(a, "rgh", 0.5);
        // In the specular workflow spc is the reflectance itself, so metalness and index of
        // refraction have no say and the diffuse part keeps its full weight. Otherwise reflectance
        // comes from metalness and index, as for the other metal-rough shaders.
        if (number(a, "usw", 0) != 0) {
            s.colour = base * l.lambert() + colour(a, "spc", 0) * (roughLobe(l, roughness) * l.intensity);
        } else {
            s.colour = metalRough(l, 1, base, metal, 1, grey(1), roughness, facing(number(a, "ior", 1.5)));
        }
        s.colour = s.colour + colour(a, "ec", 0);
        s.transparency = grey(1 - number(a, "opc", 1));
    } else if (type == "PxrSurface") {
        // The primary specular's face colour is its reflectance straight on.
        s.colour = colour(a, "diffuseColor", 0.18) * (number(a, "diffuseGain", 1) * l.lambert())
            + colour(a, "specularFaceColor", 0) * (roughLobe(l, number(a, "specularRoughness", 0.2)) * l.intensity)
            + colour(a, "glowColor", 1) * number(a, "glowGain", 0);
    } else if (type == "PxrDisney") {
        // Base colour (0.2, 0.5, 0.8) unless set; specular 0.5 stands for
        // the reflectance 0.04.
        const Rgb base = a.contains("baseColor") ? colour(a, "baseColor", 0) : Rgb{0.2, 0.5, 0.8};
        // The reflectance goes in directly instead of through facing(), because specular is a
        // scale on it and not an index: 0.08 x 0.5 = 0.04, the same as facing(1.5).
        s.colour = metalRough(l, 1, base, number(a, "metallic", 0), 1, grey(1), number(a, "roughness", 0.25),
                              0.08 * number(a, "specular", 0.5))
            + colour(a, "emitColor", 0);
    }
    return s;
}

// A 0..1 channel as the picture's 8 bits.
double quantised(double v)
{
    // Rounds halves up, so 0.5 gives 127.5 and then 128. Values past 1 stop at 255, which is where
    // a bright highlight added to the diffuse part loses its excess. The result stays a double
    // because callers go on to blend with it.
    return std::floor(std::clamp(v, 0.0, 1.0) * 255 + 0.5);
}

// With an orthographic camera each pixel looks along the same direction, which the formulas in
// Light depend on. The view is 20 units wide, far less than the planes, so a plane fills the
// picture.
const QByteArray Camera = "createNode transform -n \"cam\";\n\tsetAttr \".t\" -type \"double3\" 0 0 10 ;\n"
                          "createNode camera -n \"camShape\" -p \"cam\";\n\tsetAttr \".o\" yes;\n"
                          "\tsetAttr \".ow\" 20;\n";

// A square of side 8 at depth z facing the camera, in its own group.
QByteArray plane(const QByteArray &name, double z, double half)
{
    // half is half the side: 40 makes a square 80 across, centred on the Z axis. The depth sits in
    // the points and the transform stays at the origin. The corners run counter-clockwise seen
    // from +Z, which turns the normal to the camera. The textured test edits this text by exact
    // match, so a change here has to be carried over there.
    const QByteArray h = QByteArray::number(half), m = QByteArray::number(-half), d = QByteArray::number(z);
    return "createNode transform -n \"" + name + "\";\ncreateNode mesh -n \"" + name + "Shape\" -p \"" + name
        + "\";\n\tsetAttr -s 4 \".vt[0:3]\" " + m + ' ' + m + ' ' + d + ' ' + h + ' ' + m + ' ' + d + ' ' + h + ' '
        + h + ' ' + d + ' ' + m + ' ' + h + ' ' + d + ";\n"
        + "\tsetAttr -s 4 \".ed[0:3]\" 0 1 0 1 2 0 2 3 0 3 0 0;\n"
          "\tsetAttr -s 1 \".fc[0]\" -type \"polyFaces\" f 4 0 1 2 3;\n";
}

QByteArray assign(const QByteArray &shape, const QByteArray &shader, const QByteArray &type,
                  const QByteArray &attributes, const QByteArray &out = "oc")
{
    // The attributes must follow the shader's createNode at once, since their setAttr lines name
    // no node; after the shadingEngine line they would land on the group. The shape has to be in
    // the text already.
    return "createNode " + type + " -n \"" + shader + "\";\n" + attributes + "createNode shadingEngine -n \"" + shader
        + "SG\";\nconnectAttr \"" + shader + "." + out + "\" \"" + shader + "SG.ss\";\nconnectAttr \"" + shape
        + ".iog\" \"" + shader + "SG.dsm\" -na;\n";
}

QByteArray lightText(const Light &l)
{
    return "createNode transform -n \"light\";\n\tsetAttr \".r\" -type \"double3\" 0 " + QByteArray::number(l.turn)
        + " 0 ;\ncreateNode directionalLight -n \"lightShape\" -p \"light\";\n\tsetAttr \".in\" "
        + QByteArray::number(l.intensity) + ";\n";
}

// What lies behind transparent planes: an opaque lambert, larger.
const Attributes BehindAttributes{{"c", QVector3D(0.2f, 0.9f, 0.4f)}};

QString program()
{
    // With the variable unset this is /mayapreview at the root of the file system, which
    // initTestCase is there to catch.
    return qEnvironmentVariable("QMAYA_BIN_DIR") + QLatin1String("/mayapreview");
}

// Renders the scene file with the real program at width x height.
bool render(const QString &scene, const QSize &size, QImage *picture, QString *why)
{
    // The picture goes into the scene's own folder as pic.1.tga, so a caller's temporary directory
    // holds both and clears them away together. On failure why gets the reason and picture should
    // not be used.
    const QString dir = QFileInfo(scene).absolutePath();
    QProcess process;
    process.start(program(), {QStringLiteral("-rd"), dir, QStringLiteral("-im"), QStringLiteral("pic"),
                              QStringLiteral("-x"), QString::number(size.width()), QStringLiteral("-y"),
                              QString::number(size.height()), scene});
    // A program that does not start, runs past 60 seconds or returns a non-zero code ends here,
    // with its error output as the reason.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        *why = QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    const QByteArray errors = process.readAllStandardError();
    // Any text on the error stream counts as a failure, even after exit code 0, so a mere warning
    // about a test scene fails its row.
    if (!errors.isEmpty()) {
        *why = QString::fromUtf8(errors);
        return false;
    }
    *picture = QImage(QDir(dir).filePath(QStringLiteral("pic.1.tga")), "tga");
    if (picture->isNull() || picture->size() != size) {
        *why = QStringLiteral("no picture of the size asked for");
        return false;
    }
    return true;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QString describe(const QColor &got, const QColor &want)
{
    return QStringLiteral("got %1 alpha %2, expected %3 alpha %4")
        .arg(got.name())
        .arg(got.alpha())
        .arg(want.name())
        .arg(want.alpha());
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// A MaterialX document holding one surface shader element.
QString materialXDocument(const QString &element, const QString &name, const QString &inputs)
{
    // The decoy comes first and is magenta, so a renderer that takes the first shader it meets
    // instead of the named one shows the wrong colour. The three texts are put in by one arg call,
    // which does not look for markers inside them again. inputs goes in as it is, so a row can
    // supply broken markup.
    return QStringLiteral("<?xml version=\"1.0\"?>\n<materialx version=\"1.38\">\n"
                          "  <standard_surface name=\"decoy\" type=\"surfaceshader\">\n"
                          "    <input name=\"base_color\" type=\"color3\" value=\"1, 0, 1\" />\n"
                          "  </standard_surface>\n"
                          "  <%1 name=\"%2\" type=\"surfaceshader\">\n%3  </%1>\n"
                          "  <surfacematerial name=\"M\" type=\"material\">\n"
                          "    <input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"%2\" />\n"
                          "  </surfacematerial>\n</materialx>\n")
        .arg(element, name, inputs);
}

QString input(const QString &name, const QString &type, const QString &value)
{
    return QStringLiteral("    <input name=\"%1\" type=\"%2\" value=\"%3\" />\n").arg(name, type, value);
}

} // namespace

// Each drawing test writes a scene into a temporary directory, has render draw it, and compares
// the middle pixel with expected or, in materialX, with Lambert's law alone. Since expected knows
// nothing of the renderer, a fallback or formula changed in it changes what the renderer is held
// to.
class tst_Materials : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void shading_data();
    void shading();
    void textured_data();
    void textured();
    void materialX_data();
    void materialX();
    void binaryScene_data();
    void binaryScene();
    void initialShadingGroup_data();
    void initialShadingGroup();
};

void tst_Materials::initTestCase()
{
    // Qt Test runs this before the others and skips them if it fails, so a missing program gives
    // one clear message in place of a failure per row.
    QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program() + QLatin1String(" is not built")));
}

void tst_Materials::shading_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<Attributes>("attributes");
    QTest::addColumn<double>("intensity");
    QTest::addColumn<double>("turn");
    QTest::addColumn<bool>("behind"); // an opaque plane behind it
    QTest::addColumn<QSize>("size");

    // Widths and heights that are odd, even and 1. The planes cover the view at each size, so the
    // expected colour does not depend on it; what changes is which pixel is the middle.
    const QSize small(7, 3), wide(200, 100), one(1, 1);
    const auto v3 = [](double r, double g, double b) { return QVector3D(float(r), float(g), float(b)); };
    const Attributes red{{"c", v3(0.9, 0.3, 0.2)}};
    // Grey 0.5 times diffuse 0.8 is 0.4, level 102.
    QTest::newRow("lambert, defaults") << QByteArray("lambert") << Attributes() << 1.0 << 0.0 << false << wide;
    QTest::newRow("lambert, ambient colour")
        << QByteArray("lambert") << Attributes{{"c", v3(0.9, 0.3, 0.2)}, {"ambc", v3(0.3, 0.2, 0.1)}} << 0.7 << 30.0
        << false << small;
    QTest::newRow("lambert, ambient colour, diffuse 0")
        << QByteArray("lambert") << Attributes{{"c", v3(0.6, 0.8, 0.2)}, {"dc", 0.0}, {"ambc", v3(0.5, 0.5, 0.5)}}
        << 1.0 << 0.0 << false << one;
    // With the light behind, just ambient and incandescence are left: 0.5 x 0.2 + 0.1 = 0.2 in
    // red, 0.08 in green, 0.38 in blue.
    QTest::newRow("lambert, ambient and incandescence, light from behind")
        << QByteArray("lambert")
        << Attributes{{"c", v3(0.5, 0.4, 0.9)}, {"ambc", v3(0.2, 0.2, 0.2)}, {"ic", v3(0.1, 0.0, 0.2)}} << 1.0
        << 180.0 << false << wide;
    for (const double t : {0.0, 0.25, 0.5, 1.0}) {
        Attributes a = red;
        a.insert("it", v3(t, t, t));
        QTest::addRow("lambert, transparency %g over a plane", t)
            << QByteArray("lambert") << a << 1.0 << 20.0 << true << (t < 0.5 ? small : wide);
    }
    QTest::newRow("lambert, coloured transparency over a plane")
        << QByteArray("lambert") << Attributes{{"c", v3(0.9, 0.3, 0.2)}, {"it", v3(0.8, 0.1, 0.5)}} << 0.9 << 10.0
        << true << wide;
    // Nothing behind, so the picture's alpha is checked: 255 x 0.5 rounds to 128.
    QTest::newRow("lambert, transparency 0.5 over nothing")
        << QByteArray("lambert") << Attributes{{"c", v3(0.9, 0.3, 0.2)}, {"it", v3(0.5, 0.5, 0.5)}} << 1.0 << 0.0
        << false << small;
    QTest::newRow("phong, transparent over a plane")
        << QByteArray("phong") << Attributes{{"c", v3(0.2, 0.3, 0.9)}, {"it", v3(0.4, 0.4, 0.4)}, {"cp", 8.0}} << 1.0
        << 15.0 << true << wide;
    QTest::newRow("blinn, ambient colour")
        << QByteArray("blinn") << Attributes{{"c", v3(0.3, 0.6, 0.3)}, {"ambc", v3(0.1, 0.1, 0.3)}} << 1.0 << 25.0
        << false << wide;
    QTest::newRow("phongE, defaults") << QByteArray("phongE") << Attributes() << 1.0 << 20.0 << false << wide;
    QTest::newRow("phongE, rough, large, tinted")
        << QByteArray("phongE")
        << Attributes{{"c", v3(0.2, 0.2, 0.6)}, {"rn", 0.8}, {"hls", 0.9}, {"wn", v3(1.0, 0.8, 0.4)},
                      {"sc", v3(0.7, 0.7, 0.7)}}
        << 1.0 << 30.0 << false << small;
    QTest::newRow("phongE, sharp, off the peak")
        << QByteArray("phongE") << Attributes{{"rn", 0.2}, {"hls", 0.6}} << 0.8 << 12.0 << false << wide;
    QTest::newRow("anisotropic, defaults") << QByteArray("anisotropic") << Attributes() << 1.0 << 20.0 << false
                                           << wide;
    QTest::newRow("anisotropic, wide spread, rough")
        << QByteArray("anisotropic")
        << Attributes{{"sprx", 4.0}, {"spry", 1.0}, {"roug", 0.3}, {"sc", v3(0.6, 0.5, 0.2)}} << 1.0 << 35.0 << false
        << small;
    // Diffuse 0.8 plus a highlight at its peak of 0.04 makes 0.84.
    QTest::newRow("standardSurface, defaults, straight on")
        << QByteArray("standardSurface") << Attributes() << 1.0 << 0.0 << false << wide;
    QTest::newRow("standardSurface, defaults, light at 10 degrees")
        << QByteArray("standardSurface") << Attributes() << 1.0 << 10.0 << false << small;
    QTest::newRow("standardSurface, rough specular colour")
        << QByteArray("standardSurface")
        << Attributes{{"bc", v3(0.2, 0.4, 0.6)}, {"s", 0.8}, {"sc", v3(1.0, 0.5, 0.5)}, {"sr", 0.6}, {"sior", 1.8}}
        << 1.0 << 20.0 << false << wide;
    // As metalness rises the diffuse part fades out and the highlight goes from grey to the base
    // colour, until at 1 the highlight is all there is.
    for (const double m : {0.0, 0.5, 1.0}) {
        QTest::addRow("standardSurface, metalness %g", m)
            << QByteArray("standardSurface") << Attributes{{"bc", v3(0.9, 0.6, 0.2)}, {"m", m}, {"sr", 0.5}} << 1.0
            << 8.0 << false << wide;
    }
    QTest::newRow("standardSurface, emission")
        << QByteArray("standardSurface")
        << Attributes{{"bc", v3(0.1, 0.1, 0.1)}, {"e", 0.5}, {"ec", v3(1.0, 0.5, 0.0)}, {"s", 0.0}} << 1.0 << 40.0
        << false << small;
    QTest::newRow("standardSurface, opacity over a plane")
        << QByteArray("standardSurface") << Attributes{{"bc", v3(0.9, 0.1, 0.1)}, {"o", v3(0.3, 0.6, 0.9)}} << 1.0
        << 20.0 << true << wide;
    QTest::newRow("aiStandardSurface, defaults")
        << QByteArray("aiStandardSurface") << Attributes() << 1.0 << 10.0 << false << wide;
    QTest::newRow("aiStandardSurface, metal, emission, opacity over a plane")
        << QByteArray("aiStandardSurface")
        << Attributes{{"base", 1.0},
                      {"base_color", v3(0.8, 0.5, 0.3)},
                      {"metalness", 0.4},
                      {"specular_roughness", 0.4},
                      {"emission", 0.2},
                      {"emission_color", v3(0.0, 0.5, 1.0)},
                      {"opacity", v3(0.5, 0.5, 0.5)}}
        << 1.0 << 15.0 << true << wide;
    QTest::newRow("aiStandardSurface, all subsurface, no base")
        << QByteArray("aiStandardSurface")
        << Attributes{{"base", 0.0}, {"subsurface", 1.0}, {"subsurface_color", v3(1.0, 0.6, 0.5)},
                      {"specular_roughness", 0.5}}
        << 1.0 << 20.0 << false << wide;
    // subsurface_color is unset and falls back to white, so half of the diffuse light turns white
    // while the other half keeps 0.8 x the base colour.
    QTest::newRow("aiStandardSurface, half subsurface of the default colour")
        << QByteArray("aiStandardSurface") << Attributes{{"base_color", v3(0.2, 0.4, 0.1)}, {"subsurface", 0.5}}
        << 0.9 << 30.0 << false << small;
    QTest::newRow("aiStandardSurface, a quarter subsurface, part metal")
        << QByteArray("aiStandardSurface")
        << Attributes{{"base", 0.6},
                      {"base_color", v3(0.7, 0.3, 0.2)},
                      {"metalness", 0.3},
                      {"subsurface", 0.25},
                      {"subsurface_color", v3(0.1, 0.2, 0.9)}}
        << 1.0 << 10.0 << false << wide;
    QTest::newRow("aiStandardSurface, subsurface with no weight")
        << QByteArray("aiStandardSurface")
        << Attributes{{"base_color", v3(0.3, 0.6, 0.3)}, {"subsurface", 0.0}, {"subsurface_color", v3(1.0, 0.0, 0.0)}}
        << 1.0 << 25.0 << false << small;
    QTest::newRow("openPBRSurface, base and emission luminance")
        << QByteArray("openPBRSurface")
        << Attributes{{"bc", v3(0.3, 0.5, 0.7)}, {"b", 0.7}, {"el", 250.0}, {"ec", v3(1.0, 0.2, 0.2)}} << 1.0 << 30.0
        << false << wide;
    QTest::newRow("openPBRSurface, defaults") << QByteArray("openPBRSurface") << Attributes() << 0.8 << 5.0 << false
                                              << one;
    QTest::newRow("usdPreviewSurface, defaults") << QByteArray("usdPreviewSurface") << Attributes() << 1.0 << 10.0
                                                 << false << wide;
    QTest::newRow("usdPreviewSurface, metallic, rough, emissive")
        << QByteArray("usdPreviewSurface")
        << Attributes{{"dc", v3(0.7, 0.7, 0.2)}, {"mtl", 0.6}, {"rgh", 0.35}, {"ec", v3(0.1, 0.0, 0.1)}} << 1.0
        << 12.0 << false << wide;
    QTest::newRow("usdPreviewSurface, specular workflow, half opaque over a plane")
        << QByteArray("usdPreviewSurface")
        << Attributes{{"dc", v3(0.2, 0.2, 0.8)}, {"usw", 1.0}, {"spc", v3(0.3, 0.3, 0.3)}, {"opc", 0.5}} << 1.0 << 20.0
        << true << small;
    QTest::newRow("pxrUsdPreviewSurface, opacity over a plane")
        << QByteArray("pxrUsdPreviewSurface") << Attributes{{"dc", v3(0.8, 0.4, 0.1)}, {"opc", 0.3}} << 1.0 << 0.0
        << true << wide;
    QTest::newRow("PxrSurface, diffuse gain and glow")
        << QByteArray("PxrSurface")
        << Attributes{{"diffuseColor", v3(0.8, 0.6, 0.4)}, {"diffuseGain", 0.5}, {"glowGain", 0.3},
                      {"glowColor", v3(0.0, 1.0, 0.0)}}
        << 1.0 << 20.0 << false << wide;
    QTest::newRow("PxrSurface, defaults") << QByteArray("PxrSurface") << Attributes() << 1.0 << 0.0 << false << small;
    QTest::newRow("PxrSurface, specular face colour")
        << QByteArray("PxrSurface")
        << Attributes{{"diffuseColor", v3(0.3, 0.1, 0.1)}, {"specularFaceColor", v3(0.5, 0.4, 0.3)},
                      {"specularRoughness", 0.45}}
        << 1.0 << 14.0 << false << wide;
    QTest::newRow("PxrDisney, defaults") << QByteArray("PxrDisney") << Attributes() << 1.0 << 6.0 << false << wide;
    // A full metal has no diffuse part, so the blue channel, 0 in the base colour, must come out 0
    // in the highlight too.
    QTest::newRow("PxrDisney, metal") << QByteArray("PxrDisney")
                                      << Attributes{{"baseColor", v3(1.0, 1.0, 0.0)}, {"metallic", 1.0}, {"roughness", 0.4}}
                                      << 1.0 << 10.0 << false << small;
    QTest::newRow("PxrDisney, base colour, metallic, emit colour")
        << QByteArray("PxrDisney")
        << Attributes{{"baseColor", v3(0.9, 0.5, 0.1)}, {"metallic", 0.25}, {"emitColor", v3(0.0, 0.1, 0.3)}} << 1.0
        << 25.0 << false << wide;
}

void tst_Materials::shading()
{
    QFETCH(QByteArray, type);
    QFETCH(Attributes, attributes);
    QFETCH(double, intensity);
    QFETCH(double, turn);
    QFETCH(bool, behind);
    QFETCH(QSize, size);
    const Light light{intensity, turn};
    QByteArray scene = "//Maya ASCII 2024 scene\n" + Camera + plane("front", 0, 40) + lightText(light)
        + assign("frontShape", "mat", type, setAttrs(attributes));
    if (behind)
        scene += plane("back", -3, 60) + assign("backShape", "backMat", "lambert", setAttrs(BehindAttributes));
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("scene.ma"), scene));
    QImage picture;
    QString why;
    QVERIFY2(render(dir.filePath("scene.ma"), size, &picture, &why), qPrintable(why));

    const Shaded front = expected(type, attributes, light);
    const Rgb back = behind ? expected("lambert", BehindAttributes, light).colour : Rgb();
    // Each of the surfaces drawn as 8 bits, then blended: the front's
    // colour x (1 - t) + what is behind x t, per channel; over nothing, the
    // picture's alpha keeps the channels' mean share.
    const double f[3] = {quantised(front.colour.r), quantised(front.colour.g), quantised(front.colour.b)};
    const double b[3] = {quantised(back.r), quantised(back.g), quantised(back.b)};
    const double t[3] = {front.transparency.r, front.transparency.g, front.transparency.b};
    // Alpha is a single number for three transparencies, so it takes their mean. With a plane
    // behind, the picture is opaque whatever the front lets through.
    const double meanShare = (t[0] + t[1] + t[2]) / 3;
    const double alpha = behind ? 255 : 255 * (1 - meanShare);
    int want[3];
    for (int i = 0; i < 3; ++i) {
        // Front 200 over back 100 with transparency 0.25 gives 150 + 25 = 175. Over nothing the
        // back term is dropped, which leaves the front already multiplied by its opacity.
        const double premultiplied = f[i] * (1 - t[i]) + (behind ? b[i] * t[i] : 0.0);
        // Divides the opacity out again, as the picture stores plain colour beside its alpha: a
        // front of 184 at transparency 0.5 over nothing is 92 premultiplied, and 92 x 255 / 127.5
        // = 184. A wholly clear front has alpha 0 and skips the division. A channel less
        // transparent than the mean can pass 255, hence the min.
        want[i] = int(std::lround(alpha > 0 ? std::min(255.0, premultiplied * 255 / alpha) : 0.0));
    }
    const QColor expectedColour(want[0], want[1], want[2], int(std::lround(alpha)));
    const QColor got = picture.pixelColor(size.width() / 2, size.height() / 2);
    // Two levels of slack, because front, back and blend are each rounded.
    QVERIFY2(near(got, expectedColour, 2), qPrintable(describe(got, expectedColour)));
}

void tst_Materials::textured_data()
{
    QTest::addColumn<QVector3D>("ambient");
    QTest::addColumn<double>("transparency");
    QTest::addColumn<double>("turn");
    QTest::newRow("ambient colour") << QVector3D(0.3f, 0.1f, 0.2f) << 0.0 << 30.0;
    QTest::newRow("transparency 0.5") << QVector3D() << 0.5 << 0.0;
    QTest::newRow("ambient colour, transparency 0.75") << QVector3D(0.2f, 0.2f, 0.2f) << 0.75 << 45.0;
}

// A file texture on a lambert's colour takes the ambient colour and the
// transparency as the plain colour does: texture x (diffuse x light +
// ambient), blended with what is behind.
void tst_Materials::textured()
{
    QFETCH(QVector3D, ambient);
    QFETCH(double, transparency);
    QFETCH(double, turn);
    QTemporaryDir dir;
    // One colour throughout, so neither filtering nor the exact spot sampled can change the
    // result. PNG keeps it unaltered.
    QImage texture(8, 8, QImage::Format_RGB32);
    const QColor texel(200, 120, 40);
    texture.fill(texel);
    QVERIFY(texture.save(dir.filePath("tex.png")));
    const Light light{1.0, turn};
    const Attributes front{{"ambc", ambient}, {"it", QVector3D(float(transparency), float(transparency), float(transparency))}};
    QByteArray plate = plane("front", 0, 40);
    // Adds a UV set in front of the points, mapping the four corners to the unit square. The
    // replaced text must match plane() to the letter; if it does not, replace leaves the mesh
    // without UVs and says nothing.
    plate.replace("\tsetAttr -s 4 \".vt[0:3]\"", "\tsetAttr \".uvst[0].uvsn\" -type \"string\" \"map1\";\n"
                                              "\tsetAttr -s 4 \".uvst[0].uvsp[0:3]\" -type \"float2\" 0 0 1 0 1 1 0 1;\n"
                                              "\tsetAttr -s 4 \".vt[0:3]\"");
    plate.replace("f 4 0 1 2 3;", "f 4 0 1 2 3 mu 0 4 0 1 2 3;");
    // assign has to come before the file node's connection, because that names mat. The texture is
    // named without a folder and lies beside the scene file.
    const QByteArray scene = "//Maya ASCII 2024 scene\n" + Camera + plate + lightText(light)
        + assign("frontShape", "mat", "lambert", setAttrs(front))
        + "createNode file -n \"tex\";\n\tsetAttr \".ftn\" -type \"string\" \"tex.png\";\n"
          "connectAttr \"tex.oc\" \"mat.c\";\n"
        + plane("back", -3, 60) + assign("backShape", "backMat", "lambert", setAttrs(BehindAttributes));
    QVERIFY(writeFile(dir.filePath("scene.ma"), scene));
    QImage picture;
    QString why;
    QVERIFY2(render(dir.filePath("scene.ma"), QSize(30, 20), &picture, &why), qPrintable(why));
    Attributes asColour = front;
    // The expectation is that of a plain lambert in the texel's colour, 200 / 255 or about 0.784
    // in red.
    asColour.insert("c", QVector3D(float(texel.redF()), float(texel.greenF()), float(texel.blueF())));
    const Shaded f = expected("lambert", asColour, light);
    const Rgb b = expected("lambert", BehindAttributes, light).colour;
    // The back is opaque, so alpha stays 255 and blending needs no division by it, unlike in
    // shading.
    const auto channel = [transparency](double front, double back) {
        return int(std::lround(quantised(front) * (1 - transparency) + quantised(back) * transparency));
    };
    const QColor want(channel(f.colour.r, b.r), channel(f.colour.g, b.g), channel(f.colour.b, b.b));
    const QColor got = picture.pixelColor(15, 10);
    QVERIFY2(near(got, want, 2), qPrintable(describe(got, want)));
}

void tst_Materials::materialX_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("element");   // the kind of the element shaded with
    QTest::addColumn<QString>("path");      // the node's element path
    QTest::addColumn<QString>("inputs");    // the element's inputs
    QTest::addColumn<QVector3D>("colour");  // base colour the document gives
    QTest::addColumn<double>("weight");     // base weight the document gives
    QTest::addColumn<double>("turn");

    // Three spellings of a colour are covered by these rows: commas with spaces, commas alone and,
    // for open_pbr_surface, spaces alone.
    QTest::newRow("standard_surface base colour")
        << QByteArray("MaterialXSurface") << "standard_surface" << "SR_red"
        << input("base_color", "color3", "0.8, 0.2, 0.1") << QVector3D(0.8f, 0.2f, 0.1f) << 1.0 << 0.0;
    // The document has no element called graph; the last part of the path names the one to shade
    // with.
    QTest::newRow("standard_surface base and colour, path in a graph")
        << QByteArray("MaterialXSurface") << "standard_surface" << "graph/SR_red"
        << input("base", "float", "0.5") + input("base_color", "color3", "0.2,0.6,0.9") << QVector3D(0.2f, 0.6f, 0.9f)
        << 0.5 << 30.0;
    QTest::newRow("open_pbr_surface base weight and colour")
        << QByteArray("MaterialXSurface") << "open_pbr_surface" << "SR_red"
        << input("base_weight", "float", "0.75") + input("base_color", "color3", "0.4 0.9 0.3")
        << QVector3D(0.4f, 0.9f, 0.3f) << 0.75 << 20.0;
    QTest::newRow("open_pbr_surface, its defaults")
        << QByteArray("MaterialXSurface") << "open_pbr_surface" << "SR_red" << QString() << QVector3D(0.8f, 0.8f, 0.8f)
        << 1.0 << 0.0;
    // A long document read once over: tens of thousands of inputs, the
    // last of them the colour, then tags left open.
    QString many;
    for (int i = 0; i < 30000; ++i)
        many += input(QStringLiteral("decoy%1").arg(i), "float", "1");
    QTest::newRow("standard_surface, its colour after 30000 inputs")
        << QByteArray("MaterialXSurface") << "standard_surface" << "SR_red"
        << many + input("base_color", "color3", "0.3, 0.3, 0.9") + "<input name=\"open" << QVector3D(0.3f, 0.3f, 0.9f)
        << 1.0 << 10.0;
    // One readable number is not enough: red 0.1 is dropped with the rest and the colour is 0.8
    // grey.
    QTest::newRow("MaterialXNode, colour unreadable: the default")
        << QByteArray("MaterialXNode") << "standard_surface" << "SR_red"
        << input("base_color", "color3", "0.1, nonsense") << QVector3D(0.8f, 0.8f, 0.8f) << 1.0 << 0.0;
}

// Maya's MaterialX node shades with the element its path names, here with
// no highlight of its own: base weight x base colour under Lambert's law.
void tst_Materials::materialX()
{
    QFETCH(QByteArray, type);
    QFETCH(QString, element);
    QFETCH(QString, path);
    QFETCH(QString, inputs);
    QFETCH(QVector3D, colour);
    QFETCH(double, weight);
    QFETCH(double, turn);
    const Light light{1.0, turn};
    // The document travels as the string attribute doc, quoted by setAttrs. The element is called
    // SR_red in each row; ele says where to look for it.
    const Attributes node{{"doc", materialXDocument(element, QStringLiteral("SR_red"), inputs)}, {"ele", path}};
    const QByteArray scene = "//Maya ASCII 2024 scene\n" + Camera + plane("front", 0, 40) + lightText(light)
        + assign("frontShape", "mat", type, setAttrs(node));
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("scene.ma"), scene));
    QImage picture;
    QString why;
    QVERIFY2(render(dir.filePath("scene.ma"), QSize(20, 10), &picture, &why), qPrintable(why));
    // Weight 0.5 at a turn of 30 gives 0.433, so blue 0.9 becomes 0.39.
    const double lit = weight * light.lambert();
    const QColor want(int(quantised(colour.x() * lit)), int(quantised(colour.y() * lit)),
                      int(quantised(colour.z() * lit)));
    const QColor got = picture.pixelColor(10, 5);
    QVERIFY2(near(got, want, 2), qPrintable(describe(got, want)));
}

void tst_Materials::binaryScene_data()
{
    QTest::addColumn<bool>("wide");
    QTest::newRow("FOR4") << false;
    QTest::newRow("FOR8") << true;
}

// The same attributes in a Maya binary scene: a lambert of ambient colour
// and transparency over an opaque plane.
void tst_Materials::binaryScene()
{
    QFETCH(bool, wide);
    const MbWriter w(wide);
    const Light light{1.0, 30.0};
    const Attributes front{{"c", QVector3D(0.9f, 0.3f, 0.2f)},
                           {"ambc", QVector3D(0.1f, 0.2f, 0.1f)},
                           {"it", QVector3D(0.4f, 0.4f, 0.4f)}};
    const auto square = [&](const QByteArray &name, float z, float h) {
        const QVector<float> points{-h, -h, z, h, -h, z, h, h, z, -h, h, z};
        return w.node("DMSH", name + "Shape", name,
                      {w.mesh("o", points, {0, 1, 1, 2, 2, 3, 3, 0}, {{0, 1, 2, 3}}, false, {}, {}, {})});
    };
    const auto float3 = [&](const QByteArray &name, const QVector3D &v) {
        return w.floats("FLT3", name, {v.x(), v.y(), v.z()});
    };
    // Connections come last, after the nodes they name. The turn of 30 degrees is written as about
    // 0.524.
    const QByteArray file = w.scene(
        {w.node("XFRM", "cam", {}, {w.doubles("DBL3", "t", {0, 0, 10})}),
         w.node("DCAM", "camShape", "cam", {w.doubles("DBLE", "o", {1}), w.doubles("DBLE", "ow", {20})}),
         // Binary scenes hold angles in radians.
         w.node("XFRM", "light", {}, {w.doubles("DBL3", "r", {0, light.turn * Pi / 180, 0})}),
         w.node("DIRL", "lightShape", "light", {w.doubles("DBLE", "in", {light.intensity})}), w.node("XFRM", "front"),
         square("front", 0, 40), w.node("XFRM", "back"), square("back", -3, 60),
         w.node("RLAM", "mat", {},
                {float3("c", front.value("c").value<QVector3D>()), float3("ambc", front.value("ambc").value<QVector3D>()),
                 float3("it", front.value("it").value<QVector3D>())}),
         w.node("RLAM", "backMat", {}, {float3("c", BehindAttributes.value("c").value<QVector3D>())}),
         w.node("SHAD", "sg"), w.node("SHAD", "backSG"),
         w.connections({{"mat.oc", "sg.ss"},
                        {"frontShape.iog", "sg.dsm"},
                        {"backMat.oc", "backSG.ss"},
                        {"backShape.iog", "backSG.dsm"}})});
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("scene.mb"), file));
    QImage picture;
    QString why;
    QVERIFY2(render(dir.filePath("scene.mb"), QSize(40, 20), &picture, &why), qPrintable(why));
    const Shaded f = expected("lambert", front, light);
    const Rgb b = expected("lambert", BehindAttributes, light).colour;
    // The transparency is the same in all three channels, so the red one serves for each.
    const double t = f.transparency.r;
    const auto channel = [t](double front, double back) {
        return int(std::lround(quantised(front) * (1 - t) + quantised(back) * t));
    };
    const QColor want(channel(f.colour.r, b.r), channel(f.colour.g, b.g), channel(f.colour.b, b.b));
    const QColor got = picture.pixelColor(20, 10);
    QVERIFY2(near(got, want, 2), qPrintable(describe(got, want)));
}

// A mesh left in the initial shading group takes the session's default
// shader: standardSurface1 where the file names that node, else lambert1.
void tst_Materials::initialShadingGroup_data()
{
    QTest::addColumn<QByteArray>("defaults");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<Attributes>("attributes");
    const Attributes red{{"c", QVector3D(0.9f, 0.2f, 0.1f)}};
    const Attributes blue{{"bc", QVector3D(0.1f, 0.3f, 0.9f)}, {"s", 0.0}};
    QTest::newRow("nothing named: lambert1 as Maya has it") << QByteArray() << QByteArray("lambert") << Attributes{};
    // select -ne makes the session's own lambert1 the current node, so the setAttr lines after it
    // change that node and no new one is made.
    QTest::newRow("lambert1 named") << QByteArray("select -ne :lambert1;\n") + setAttrs(red)
                                    << QByteArray("lambert") << red;
    QTest::newRow("standardSurface1 named") << QByteArray("select -ne :standardSurface1;\n") + setAttrs(blue)
                                            << QByteArray("standardSurface") << blue;
    QTest::newRow("standardSurface1 at its defaults")
        << QByteArray("select -ne :standardSurface1;\n\tsetAttr \".s\" 0;\n") << QByteArray("standardSurface")
        << Attributes{{"s", 0.0}};
    // An explicit connection into the group decides, even though standardSurface1 is named too.
    QTest::newRow("lambert1 connected, standardSurface1 named")
        << QByteArray("select -ne :lambert1;\n") + setAttrs(red) + "select -ne :standardSurface1;\n" + setAttrs(blue)
            + "connectAttr \":lambert1.oc\" \":initialShadingGroup.ss\";\n"
        << QByteArray("lambert") << red;
    // createNode makes a node of that name in the scene and does not name the session's own, so
    // the mesh keeps the untouched lambert1.
    QTest::newRow("a created standardSurface1 is a shader like any")
        << QByteArray("createNode standardSurface -n \"standardSurface1\";\n") + setAttrs(blue)
        << QByteArray("lambert") << Attributes{};
}

void tst_Materials::initialShadingGroup()
{
    QFETCH(QByteArray, defaults);
    QFETCH(QByteArray, type);
    QFETCH(Attributes, attributes);
    const Light light{1.0, 0.0};
    // No shader is assigned by the test itself; the mesh just joins the initial group, which the
    // file does not create.
    const QByteArray scene = "//Maya ASCII 2024 scene\n" + Camera + plane("front", 0, 40) + lightText(light) + defaults
        + "connectAttr \"frontShape.iog\" \":initialShadingGroup.dsm\" -na;\n";
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("scene.ma"), scene));
    const QSize size(20, 10);
    QImage picture;
    QString why;
    QVERIFY2(render(dir.filePath("scene.ma"), size, &picture, &why), qPrintable(why));
    // The light shines straight on and none of the rows sets a transparency, so the colour is
    // compared as it is, at alpha 255.
    const Rgb c = expected(type, attributes, light).colour;
    const QColor want(int(quantised(c.r)), int(quantised(c.g)), int(quantised(c.b)));
    const QColor got = picture.pixelColor(size.width() / 2, size.height() / 2);
    QVERIFY2(near(got, want, 2), qPrintable(describe(got, want)));
}

QTEST_GUILESS_MAIN(tst_Materials)
#include "tst_materials.moc"
