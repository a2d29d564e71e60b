// The preview renderer's Maya ASCII reader and command line, in memory.

#include "mayapreview/scene/attributenames.h"
#include "mayapreview/ascii/mayaasciiparser.h"
#include "mayapreview/geometry/inlinemesh.h"
#include "mayapreview/geometry/meshtriangles.h"
#include "mayapreview/previewoptions.h"
#include "formats/rendercontract.h"

#include <QtTest>

#include <cstring>

using namespace MayaPreview;

namespace
{

// Most tests go through here and leave the thread count at the parser's default; those that
// compare thread counts call parseMayaAscii themselves. Without an error pointer the message lands
// in a local string, so the parser is handed a valid one either way.
bool parse(const QByteArray &text, MayaScene *scene, std::string *error = nullptr)
{
    std::string ignored;
    return parseMayaAscii(text.constData(), size_t(text.size()), scene, error ? error : &ignored);
}

// QString::number writes up to six significant digits, so a test compares values and not their
// spelling: "2e-3" in the scene text becomes "0.002" and "-4E+2" becomes "-400". An empty list
// gives an empty string.
QString numbersText(const std::vector<double> &numbers)
{
    QStringList parts;
    for (double d : numbers)
        parts << QString::number(d);
    return parts.join(QLatin1Char(' '));
}

// The options parser takes std::string, while the test rows hold QStringList; toStdString hands
// the words over as UTF-8.
std::vector<std::string> toArguments(const QStringList &list)
{
    std::vector<std::string> out;
    for (const QString &s : list)
        out.push_back(s.toStdString());
    return out;
}

// Words of a long numeric statement, as Maya writes them and with what
// files hold besides: signs, exponents, denormals and overflow among the
// floats, soft and hard edges, faces with "mu" and "h" items.
QByteArray bulkWord(const QByteArray &kind, quint32 *seed, int index)
{
    *seed = *seed * 1664525u + 1013904223u;
    // The lowest bits of such a generator repeat after very few steps (the last one simply
    // alternates), so they are dropped. The tests below by % 2, % 8 or % 13 then work on 24 better
    // mixed bits.
    const quint32 r = *seed >> 8;
    // An edge is three words: two point numbers, then 0 or 1 for hard or soft. Words 2, 5, 8 and
    // so on are the flag, so the index must count from the start of the statement.
    if (kind == "ed")
        return QByteArray::number(index % 3 == 2 ? r % 2 : r % 100000);
    // Animation values may hold words instead of digits; r % 2 picks which. The other ktv words
    // fall through to the float cases at the end.
    if (kind == "ktv" && r % 11 == 0)
        return r % 2 ? "yes" : "off";
    // Faces of nothing but "f" items, as most meshes have.
    if (kind == "fc/f")
        return "f 3 " + QByteArray::number(r % 5000) + " -" + QByteArray::number(r % 3000 + 1) + ' '
            + QByteArray::number(r % 9000);
    // One call gives a whole item, key and numbers together, so a row break from bulkValues falls
    // between items and not inside one. The "+ 1" on the negative numbers keeps "-0" out, since a
    // reversed edge e is written as -e-1 and starts at -1.
    if (kind == "fc") {
        if (r % 97 == 0)
            return "mu 0 4 " + QByteArray::number(r % 50) + " 1 2 3";
        if (r % 89 == 0)
            return "h 3 1 2 3";
        return "f 4 " + QByteArray::number(r % 5000) + ' ' + QByteArray::number(r % 7000) + " -"
            + QByteArray::number(r % 3000 + 1) + " -" + QByteArray::number(r % 9000 + 1);
    }
    // In float, 1.17549e-39 is below the smallest normal number and 3e39 is above the largest.
    // "-0" differs from 0 in its sign bit alone, which the byte comparison in
    // sameMeshForAnyThreadCount sees.
    static const char *const odd[] = {"1e-3", "+2.5", "7", "1.17549e-39", "3e39", "-0", ".5", "-.25e+2"};
    if (r % 13 == 0)
        return odd[r % 8];
    // Gives -1 to 0.999999 in steps of a millionth. The 'g' format writes values closest to zero
    // with an exponent, such as 5e-05, so word lengths vary and the cuts between chunks fall at
    // changing places.
    return QByteArray::number(double(int(r % 2000000) - 1000000) / 1e6, 'g', 9);
}

// Values of one statement, `bytes` long up to its ";" (blanks pad the
// end), `perRow` words to a line, with `fault` put in once the values are
// faultAt per mille of that long.
QByteArray bulkValues(const QByteArray &kind, int bytes, int perRow, const QByteArray &fault, int faultAt)
{
    QByteArray values;
    // The length alone sets the seed: equal lengths give equal words on every run, and different
    // lengths start from different seeds because the multiplier is odd. Tests that mix meshes rely
    // on this, as they vary the length to make the values of each statement differ.
    quint32 seed = quint32(bytes) * 2654435761u;
    bool faulted = faultAt < 0;
    // The 48 bytes kept free hold the longest last round: a row break (3), the longest fault with
    // its blank (18) and the longest word (25) make 46. The values therefore do not pass `bytes`,
    // and the padding below brings them to the exact length.
    for (int i = 0; values.size() < bytes - 48; ++i) {
        if (i > 0)
            values += i % perRow == 0 ? "\n\t\t" : " ";
        // The product is taken in 64 bits, as 950 times a length over about 2.2 million no longer
        // fits an int. The fault goes in front of a whole word, at the first boundary at or past
        // the mark: with 1000 bytes and faultAt 500, the first one from byte 500 on.
        if (!faulted && values.size() >= qint64(bytes) * faultAt / 1000) {
            values += fault + ' ';
            faulted = true;
        }
        values += bulkWord(kind, &seed, i);
    }
    // Sizes around a threshold are tested byte by byte, so the blanks matter: they make the length
    // exactly `bytes`. The max keeps the count from going negative.
    values += QByteArray(std::max(0, bytes - int(values.size())), ' ');
    return values;
}

// The attribute a kind of bulk statement sets, and the type it names.
QByteArray bulkAttribute(const QByteArray &kind)
{
    // A slash separates the attribute from a variant of its words: "fc/f" sets "fc" but draws on
    // the faces-only words. A kind such as "uvst[0].uvsp" has no slash and is used whole.
    const qsizetype slash = kind.indexOf('/');
    return slash < 0 ? kind : kind.left(slash);
}

QByteArray bulkType(const QByteArray &kind)
{
    // The blanks belong to the result: it is put straight between the closing quote of the
    // attribute and the first value.
    return bulkAttribute(kind) == "fc" ? " -type \"polyFaces\" " : " ";
}

// A whole statement of bulk values, setting `node` (the selected one when
// empty) from index on.
QByteArray bulkStatement(const QByteArray &kind, const QByteArray &node, const QByteArray &index, int bytes)
{
    // With an empty node the attribute reads ".vt", which sets the node created or selected last,
    // so the place of the statement in the text decides where it lands. `bytes` counts the values
    // alone, without the setAttr head or the ";".
    return "\tsetAttr \"" + node + "." + bulkAttribute(kind) + index + "\"" + bulkType(kind)
        + bulkValues(kind, bytes, 12, QByteArray(), -1) + ";\n";
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table; the test then runs once per row and fetches the columns by name. Column
// names and types in a pair must match exactly. Scenes are built as text in memory, parsed into a
// fresh MayaScene for each read, and checked through its nodes, connections and warnings, so no
// test depends on another.
class tst_PreviewReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numericValues_data();
    void numericValues();
    void textValues_data();
    void textValues();
    void nothingFromStringsOrComments_data();
    void nothingFromStringsOrComments();
    void malformed_data();
    void malformed();
    void hierarchy_data();
    void hierarchy();
    void missingParentNamed();
    void shortNamesByNodeType_data();
    void shortNamesByNodeType();
    void connections_data();
    void connections();
    void currentUnit_data();
    void currentUnit();
    void meshFaces_data();
    void meshFaces();
    void cornerUVsOverStatements_data();
    void cornerUVsOverStatements();
    void sameMeshForAnyThreadCount_data();
    void sameMeshForAnyThreadCount();
    void sceneFormat_data();
    void sceneFormat();
    void arguments_data();
    void arguments();
    void argumentErrors_data();
    void argumentErrors();
    void outputFileName_data();
    void outputFileName();
};

void tst_PreviewReader::numericValues_data()
{
    // QTest checks the type of each cell. A plain literal is stored as QString, which suits the
    // QString columns, but a QByteArray column needs a QByteArray expression, hence the explicit
    // constructors in the rows.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QByteArray head = "createNode transform -n \"a\";\n";
    QTest::newRow("one line") << head + "setAttr \".t\" -type \"double3\" 1 2 3 ;" << "a" << "t" << "1 2 3";
    QTest::newRow("values over lines")
        << head + "setAttr \".t\" -type \"double3\"\n\t\t1\n\t\t2\n 3\n;" << "a" << "t" << "1 2 3";
    // A line break may stand between any two words, even between the command and its first
    // argument; the ";" alone ends the statement.
    QTest::newRow("statement over lines")
        << QByteArray("createNode\n transform\n -n\n \"a\"\n;\nsetAttr\n\".t\"\n-type\n\"double3\" 4 5 6;") << "a"
        << "t" << "4 5 6";
    // Three statements share a line, and the second value of "t" replaces the first: 7 8 9
    // remains, not 1 1 1 or six numbers.
    QTest::newRow("several on one line")
        << QByteArray("createNode transform -n \"a\";setAttr \".t\" -type \"double3\" 1 1 1;setAttr \".t\" "
                      "-type \"double3\" 7 8 9;")
        << "a" << "t" << "7 8 9";
    // The carriage return has to count as white space, or it would stick to the attribute or the
    // type in front of it.
    QTest::newRow("CRLF line ends") << QByteArray("createNode transform -n \"a\";\r\n\tsetAttr \".r\"\r\n -type "
                                                  "\"double3\" 10 20 30 ;\r\n")
                                    << "a" << "r" << "10 20 30";
    // Values are stored under the short name whichever form the file uses, so "translate" is
    // looked up as "t". The rows for rotateY, scale and height rest on the same rule.
    QTest::newRow("long attribute name")
        << head + "setAttr \".translate\" -type \"double3\" 1 2 3;" << "a" << "t" << "1 2 3";
    QTest::newRow("long component name") << head + "setAttr \".rotateY\" 45;" << "a" << "ry" << "45";
    QTest::newRow("long node flag")
        << QByteArray("createNode transform -name \"b\";\nsetAttr \".scale\" -type \"double3\" 2 2 2;") << "b" << "s"
        << "2 2 2";
    // "other" is the current node here, yet the name in front of the dot wins and the value goes
    // to "a".
    QTest::newRow("node.attribute form")
        << head + "createNode transform -n \"other\";\nsetAttr \"a.tx\" 5;" << "a" << "tx" << "5";
    // No createNode comes before this select. Selecting the name is enough to make a node that
    // takes attributes, and the leading ":" of the root namespace is dropped from its name.
    QTest::newRow("select -ne") << QByteArray("select -ne :defaultResolution;\n\tsetAttr \".w\" 320;")
                                << "defaultResolution" << "w" << "320";
    QTest::newRow("select -noExpand") << QByteArray("select -noExpand :defaultResolution;\n\tsetAttr \".height\" 200;")
                                      << "defaultResolution" << "h" << "200";
    QTest::newRow("yes") << head + "setAttr \".v\" yes;" << "a" << "v" << "1";
    QTest::newRow("no") << head + "setAttr \".v\" no;" << "a" << "v" << "0";
    QTest::newRow("on") << head + "setAttr \".io\" on;" << "a" << "io" << "1";
    QTest::newRow("off") << head + "setAttr \".io\" off;" << "a" << "io" << "0";
    // Each of these flags takes a value of its own. Reading "off" or "on" as the value of the
    // attribute would give the wrong result, as would taking a flag for the attribute name.
    QTest::newRow("flags before the attribute") << head + "setAttr -k off -l on \".v\" no;" << "a" << "v" << "0";
    QTest::newRow("long flags before the attribute")
        << head + "setAttr -keyable on -channelBox off \".tx\" 3;" << "a" << "tx" << "3";
    QTest::newRow("negative and exponent numbers")
        << head + "setAttr \".t\" -type \"double3\" -1.5 2e-3 -4E+2 ;" << "a" << "t" << "-1.5 0.002 -400";
    // The 2 after -s is the declared size and must not be stored as a value, or four numbers would
    // come back.
    QTest::newRow("-s with a single index") << head + "setAttr -s 2 \".ra\" -type \"double3\" 1 0 0;" << "a"
                                            << "ra" << "1 0 0";
    QTest::newRow("comment between statements")
        << head + "// setAttr \".t\" -type \"double3\" 9 9 9;\nsetAttr \".t\" -type \"double3\" 1 2 3;" << "a" << "t"
        << "1 2 3";
    // The comment holds a ";" and a lone quote. Treating the first as the end of the statement, or
    // the second as the start of a string, would lose the values behind it.
    QTest::newRow("block comment inside a statement")
        << head + "setAttr \".t\" /* x; \"y */ -type \"double3\" 1 2 3;" << "a" << "t" << "1 2 3";
    // With -s, a second createNode of the same name continues the existing node. The "tx" set
    // under the first one must still be found after "ty" was set under the second.
    QTest::newRow("shared node reused")
        << QByteArray("createNode transform -s -n \"persp\";\nsetAttr \".tx\" 1;\ncreateNode transform -s -n "
                      "\"persp\";\nsetAttr \".ty\" 2;")
        << "persp" << "tx" << "1";
}

// Looks the node up by name and the attribute by its stored key. The two checks in between end the
// test before a negative index or a null pointer is used.
void tst_PreviewReader::numericValues()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, node);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    MayaScene scene;
    std::string error;
    QVERIFY2(parse(text, &scene, &error), error.c_str());
    const int n = scene.findNode(node.toStdString());
    QVERIFY(n >= 0);
    const AttributeValue *value = scene.nodes[size_t(n)].attribute(key.toStdString());
    QVERIFY2(value, qPrintable(QStringLiteral("no attribute %1").arg(key)));
    QCOMPARE(numbersText(value->numbers), expected);
}

void tst_PreviewReader::textValues_data()
{
    // The text column is the value as it stands in a scene file, quotes and parentheses included;
    // the expected column is what is left after unescaping and joining.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QByteArray("\"persp\"") << "persp";
    QTest::newRow("semicolon inside") << QByteArray("\"a;b;\"") << "a;b;";
    QTest::newRow("escaped quote") << QByteArray("\"say \\\"hi\\\";\"") << "say \"hi\";";
    // In the file this reads "C:\\" with its quotes. The two backslashes form one escape, so the
    // quote after them closes the string; pairing the second backslash with the quote would run
    // the string on into the next statement.
    QTest::newRow("escaped backslash before the closing quote") << QByteArray("\"C:\\\\\"") << "C:\\";
    QTest::newRow("escaped newline") << QByteArray("\"a\\nb\"") << "a\nb";
    QTest::newRow("parenthesised concatenation") << QByteArray("(\"ab\" + \"c;d\")") << "abc;d";
    // Line breaks and tabs around "+" belong to the expression and not to the text, while the
    // blanks inside the quotes are kept: "one " and "two" and " three" join to "one two three".
    QTest::newRow("concatenation over lines") << QByteArray("(\n\t\t\"one \"\n\t\t+ \"two\"\n\t\t+ \" three\")")
                                              << "one two three";
    QTest::newRow("concatenation with escapes") << QByteArray("(\"\\\"x\\\"\" + \";\")") << "\"x\";";
}

void tst_PreviewReader::textValues()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    // The statement after the string must still be read: a string that ends
    // early or late would swallow or split it.
    const QByteArray scene = "createNode transform -n \"a\";\nsetAttr \".imn\" -type \"string\" " + text
        + ";\nsetAttr \".tx\" 7;\n";
    MayaScene parsed;
    std::string error;
    QVERIFY2(parse(scene, &parsed, &error), error.c_str());
    const SceneNode &node = parsed.nodes[size_t(parsed.findNode("a"))];
    const AttributeValue *value = node.attribute("imn");
    QVERIFY(value);
    // Text and numbers share one value type, so the flag has to say which of the two was read.
    QVERIFY(value->isText);
    QCOMPARE(QString::fromStdString(value->text), expected);
    const AttributeValue *after = node.attribute("tx");
    QVERIFY(after);
    QCOMPARE(numbersText(after->numbers), QStringLiteral("7"));
}

void tst_PreviewReader::nothingFromStringsOrComments_data()
{
    QTest::addColumn<QByteArray>("text");

    // The script text holds a complete createNode command with escaped quotes and a ";" of its
    // own. It has to stay the value of "b" and must not be run as a statement.
    QTest::newRow("script node body") << QByteArray(
        "createNode script -n \"uiConfigurationScriptNode\";\n\tsetAttr \".b\" -type \"string\" "
        "\"createNode transform -n \\\"evil\\\";\";\n\tsetAttr \".st\" 3;\n");
    // The command appears only once the two pieces are joined, and here the "+" stands at the end
    // of the line instead of the start of the next.
    QTest::newRow("concatenated script") << QByteArray(
        "createNode script -n \"s\";\n\tsetAttr \".b\" -type \"string\" (\n\t\t\"createNode \" +\n\t\t\"transform -n "
        "\\\"evil\\\";\");\n");
    QTest::newRow("line comment") << QByteArray("// createNode transform -n \"evil\";\n");
    QTest::newRow("block comment") << QByteArray("/* createNode transform -n \"evil\"; */\n");
    // A command the reader does not know is passed over without an error, its argument neither run
    // nor searched for nodes.
    QTest::newRow("unknown command") << QByteArray("eval \"createNode transform -n \\\"evil\\\"\";\n");
    // The parenthesis follows the command without a blank and the string contains a ";", so the
    // statement ends at the last ";" and not at the one inside.
    QTest::newRow("procedure") << QByteArray("python(\"import os; createNode('evil')\");\n");
}

void tst_PreviewReader::nothingFromStringsOrComments()
{
    QFETCH(QByteArray, text);
    MayaScene scene;
    std::string error;
    // Adding "good" behind each text shows that reading went on properly after it. Finding no
    // "evil" proves little if the reader had simply stopped.
    QVERIFY2(parse(text + "createNode transform -n \"good\";\n", &scene, &error), error.c_str());
    QCOMPARE(scene.findNode("evil"), -1);
    QVERIFY(scene.findNode("good") >= 0);
}

void tst_PreviewReader::malformed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");

    QTest::newRow("unterminated string") << QByteArray("createNode transform -n \"a;\n\n") << "line 1: unterminated string";
    QTest::newRow("missing final semicolon")
        << QByteArray("createNode transform -n \"a\";\nsetAttr \".t\" -type \"double3\" 1 2 3\n")
        << "line 2: statement not terminated";
    QTest::newRow("truncated mesh data")
        << QByteArray("createNode mesh -n \"m\";\n\n\tsetAttr -s 8 \".vt[0:7]\" 0 0 0 1 1")
        << "line 3: statement not terminated";
    // The ";" lies inside the open parenthesis, so it does not end the statement, and the
    // parenthesis is what the error names.
    QTest::newRow("unterminated parenthesis")
        << QByteArray("createNode script -n \"s\";\nsetAttr \".b\" -type \"string\" (\"a\" + \"b\";\n")
        << "line 2: unterminated parenthesis";
    QTest::newRow("unterminated comment") << QByteArray("requires maya \"2018\";\n/* never closed\n")
                                          << "line 2: unterminated comment";
}

void tst_PreviewReader::malformed()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    MayaScene scene;
    std::string error;
    QVERIFY(!parse(text, &scene, &error));
    // Only the start is compared, so a message may carry further detail after the reason.
    QVERIFY2(QString::fromStdString(error).startsWith(reason), error.c_str());
}

void tst_PreviewReader::hierarchy_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("child");
    // Parents are compared by short name and in the order the scene keeps them; an empty list
    // means a node at the top level.
    QTest::addColumn<QStringList>("parents");

    const QByteArray top = "createNode transform -n \"top\";\ncreateNode transform -n \"mid\" -p \"top\";\n";
    QTest::newRow("-p") << top << "mid" << QStringList{"top"};
    QTest::newRow("-parent") << QByteArray("createNode transform -name \"top\";\ncreateNode transform -name \"mid\" "
                                           "-parent \"top\";\n")
                             << "mid" << QStringList{"top"};
    // The parent is given as a full path, and the child is looked up by one too, so both the
    // parser and findNode have to resolve "|".
    QTest::newRow("DAG path parent")
        << top + "createNode mesh -n \"leaf\" -p \"|top|mid\";\n" << "|top|mid|leaf" << QStringList{"mid"};
    // Both meshes are called "shape", so the short name is ambiguous. The path has to lead to the
    // second one, under "other".
    QTest::newRow("same short name under two parents")
        << top + "createNode transform -n \"other\";\ncreateNode mesh -n \"shape\" -p \"mid\";\ncreateNode mesh -n "
                 "\"shape\" -p \"other\";\n"
        << "|other|shape" << QStringList{"other"};
    // With -add the old parent stays and the new one goes behind it, giving one shape with two
    // parents. Without it, as in the next row, the new parent replaces the old.
    QTest::newRow("parent -add instances")
        << top + "createNode transform -n \"b\";\ncreateNode mesh -n \"s\" -p \"mid\";\nparent -s -nc -r -add "
                 "\"|top|mid|s\" \"b\";\n"
        << "s" << QStringList{"mid", "b"};
    QTest::newRow("parent reparents")
        << top + "createNode transform -n \"b\";\nparent -s -nc -r \"mid\" \"b\";\n" << "mid" << QStringList{"b"};
    QTest::newRow("parent -w") << top + "parent -w \"mid\";\n" << "mid" << QStringList{};
    // A last name more common than the first resolves from the top.
    const QByteArray groups = "createNode transform -n \"g1\";\ncreateNode transform -n \"g2\";\n"
                              "createNode transform -n \"x\" -p \"g1\";\ncreateNode transform -n \"x\" -p \"g2\";\n"
                              "createNode transform -n \"x\";\n";
    QTest::newRow("path with a common last name") << groups << "|g2|x" << QStringList{"g2"};
    // The path has no leading "|" and three nodes are named "y". Just one of them sits below an
    // "x" below "g2", and that is the one to find.
    QTest::newRow("relative path with a common last name")
        << groups + "createNode transform -n \"y\" -p \"|g2|x\";\ncreateNode transform -n \"y\";\n"
                    "createNode transform -n \"y\";\n"
        << "g2|x|y" << QStringList{"x"};
    // Moving the node must also update whatever finds it by path: once "x" has left "g1", "|g3|x"
    // has to lead to it, though two other nodes are called "x" as well.
    QTest::newRow("path with a common last name, reparented")
        << groups + "createNode transform -n \"g3\";\nparent \"|g1|x\" \"g3\";\n" << "|g3|x" << QStringList{"g3"};
}

void tst_PreviewReader::hierarchy()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, child);
    QFETCH(QStringList, parents);
    MayaScene scene;
    std::string error;
    QVERIFY2(parse(text, &scene, &error), error.c_str());
    const int node = scene.findNode(child.toStdString());
    QVERIFY(node >= 0);
    QStringList found;
    // Parents are held as indices into scene.nodes, so they are turned back into names before
    // comparing.
    for (int p : scene.nodes[size_t(node)].parents)
        found << QString::fromStdString(scene.nodes[size_t(p)].name);
    QCOMPARE(found, parents);
}

// An unknown parent does not stop the parse. It succeeds and leaves exactly one warning that names
// the parent it could not find.
void tst_PreviewReader::missingParentNamed()
{
    MayaScene scene;
    std::string error;
    QVERIFY2(parse("createNode transform -n \"child\";\nparent \"child\" \"nosuch\";\n", &scene, &error),
             error.c_str());
    QCOMPARE(int(scene.warnings.size()), 1);
    QCOMPARE(QString::fromStdString(scene.warnings.front()), QStringLiteral("parent \"nosuch\" not found"));
}

// Short names are unique only within a node type; a flat table would give a
// primitive's rotate the key of its radius.
void tst_PreviewReader::shortNamesByNodeType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("primitive radius") << "polySphere" << "radius" << "r";
    QTest::newRow("transform rotate") << "transform" << "rotate" << "r";
    // A long name that the table has no entry for under this type comes back unchanged, so
    // "rotate" stays "rotate" on a sphere and is not mistaken for the "r" of its radius.
    QTest::newRow("primitive has no rotate") << "polySphere" << "rotate" << "rotate";
    QTest::newRow("camera orthographic") << "camera" << "orthographic" << "o";
    QTest::newRow("mesh outMesh") << "mesh" << "outMesh" << "o";
    QTest::newRow("camera has no outMesh") << "camera" << "outMesh" << "outMesh";
    // The type itself is not in the table, yet an attribute that shapes have in common is still
    // shortened.
    QTest::newRow("shape of an unknown type") << "nurbsCurve" << "instObjGroups" << "iog";
    // Connections may name nodes the file does not create, so the type can be empty. A few long
    // names must be shortened even then, which the rows of connections_data depend on.
    QTest::newRow("node never created") << "" << "inMesh" << "i";
    QTest::newRow("short name") << "mesh" << "vt" << "vt";
}

void tst_PreviewReader::shortNamesByNodeType()
{
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(shortAttributeName(type.toStdString(), name.toStdString())), expected);
}

void tst_PreviewReader::connections_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");

    // None of these texts creates a node, so names are shortened without a known type. The
    // expected column shows both ends in short form, with the leading ":" of a root name removed.
    QTest::newRow("short names") << QByteArray("connectAttr \"polyCube1.out\" \"pCubeShape1.i\";")
                                 << "polyCube1.out -> pCubeShape1.i";
    QTest::newRow("long names") << QByteArray("connectAttr \"polyCube1.output\" \"pCubeShape1.inMesh\";")
                                << "polyCube1.out -> pCubeShape1.i";
    QTest::newRow("-na after") << QByteArray("connectAttr \"a.iog\" \"lambert2SG.dsm\" -na;")
                               << "a.iog -> lambert2SG.dsm";
    QTest::newRow("-nextAvailable, root namespace")
        << QByteArray("connectAttr \"pCubeShape1.instObjGroups\" \":initialShadingGroup.dagSetMembers\" "
                      "-nextAvailable;")
        << "pCubeShape1.iog -> initialShadingGroup.dsm";
    QTest::newRow("-f before") << QByteArray("connectAttr -f \"x.oc\" \"y.ss\";") << "x.oc -> y.ss";
    // Each part of a compound name is shortened separately and keeps its own index:
    // instObjGroups[0] becomes iog[0] and objectGroups[1] becomes og[1].
    QTest::newRow("indexed compound")
        << QByteArray("connectAttr \"s.instObjGroups[0].objectGroups[1]\" \"sg.dsm\" -na;")
        << "s.iog[0].og[1] -> sg.dsm";
    QTest::newRow("over two lines") << QByteArray("connectAttr \"a.msg\" \"b.tgi[0].ni[0].dn\"\n\t\t;")
                                    << "a.msg -> b.tgi[0].ni[0].dn";
}

void tst_PreviewReader::connections()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    MayaScene scene;
    std::string error;
    QVERIFY2(parse(text, &scene, &error), error.c_str());
    // Exactly one connection must result, so that flags such as -na or -f, before or after the
    // names, are not read as an end of another.
    QCOMPARE(scene.connections.size(), size_t(1));
    const Connection &c = scene.connections.front();
    const QString found = QString::fromStdString(c.sourceNode + "." + c.sourceAttribute + " -> " + c.destinationNode
                                                 + "." + c.destinationAttribute);
    QCOMPARE(found, expected);
}

void tst_PreviewReader::currentUnit_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("radiansPerUnit");
    QTest::addColumn<QString>("linear");

    const double pi = 3.14159265358979323846;
    // Without a currentUnit statement, angles count as degrees, pi / 180 or about 0.01745 radians
    // each, and the linear unit is "cm".
    QTest::newRow("none") << QByteArray("requires maya \"2018\";") << pi / 180 << "cm";
    // The linear unit is kept as the file spells it: "centimeter" is not turned into "cm", so code
    // that reads linearUnit has to know both spellings.
    QTest::newRow("short flags") << QByteArray("currentUnit -l centimeter -a degree -t film;") << pi / 180
                                 << "centimeter";
    QTest::newRow("radians") << QByteArray("currentUnit -l m -a rad;") << 1.0 << "m";
    QTest::newRow("long flags") << QByteArray("currentUnit -linear inch -angle radian -time film;") << 1.0 << "inch";
    QTest::newRow("shares a line") << QByteArray("requires maya \"2016\";currentUnit -linear mm -angle deg;")
                                   << pi / 180 << "mm";
}

void tst_PreviewReader::currentUnit()
{
    QFETCH(QByteArray, text);
    QFETCH(double, radiansPerUnit);
    QFETCH(QString, linear);
    MayaScene scene;
    QVERIFY(parse(text, &scene));
    // QCOMPARE on doubles allows a tiny relative difference, so the result need not match the
    // product here to the last bit.
    QCOMPARE(scene.radiansPerAngleUnit(), radiansPerUnit);
    QCOMPARE(QString::fromStdString(scene.linearUnit), linear);
}

void tst_PreviewReader::meshFaces_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("triangles");
    QTest::addColumn<QString>("positions");

    // A unit square in the xy plane: 0 (0,0) 1 (1,0) 2 (0,1) 3 (1,1).
    const QByteArray square = "createNode mesh -n \"m\";\n\tsetAttr -s 4 \".vt[0:3]\" 0 0 0 1 0 0 0 1 0 1 1 0;\n"
                              "\tsetAttr -s 4 \".ed[0:3]\" 0 1 0 0 2 0 1 3 0 2 3 0;\n";
    const QString squarePositions = "0 0 0 1 0 0 0 1 0 1 1 0";
    // The same square with the diagonal 1-2 as edge 4.
    const QByteArray halves = "createNode mesh -n \"m\";\n\tsetAttr -s 4 \".vt[0:3]\" 0 0 0 1 0 0 0 1 0 1 1 0;\n"
                              "\tsetAttr -s 5 \".ed[0:4]\" 0 1 0 0 2 0 1 3 0 2 3 0 1 2 0;\n";
    // A negative number -e-1 means edge e walked backwards. 0 goes 0 to 1, 2 goes 1 to 3, -4 is
    // edge 3 from 3 to 2, and -2 is edge 1 from 2 to 0. The corners are 0 1 3 2, split from the
    // first corner into 0 1 3 and 0 3 2.
    QTest::newRow("quad with reversed edges")
        << square + "\tsetAttr \".fc[0]\" -type \"polyFaces\" f 4 0 2 -4 -2;\n" << "0 1 3 0 3 2" << squarePositions;
    // The hole, UV and colour items must leave the triangles unchanged. Each carries its own
    // count, and misreading one would shift the items behind it.
    QTest::newRow("uv, colour and hole keys skipped")
        << square + "\tsetAttr \".fc[0]\" -type \"polyFaces\" \n\t\tf 4 0 2 -4 -2\n\t\th 3 0 2 -4\n\t\tmu 0 4 0 1 3 2\n"
                    "\t\tmu 1 4 0 1 2 3\n\t\tmc 0 4 0 1 2 3\n\t\tfc 4 0 1 2 3;\n"
        << "0 1 3 0 3 2" << squarePositions;
    // The second face goes 1 to 3 by edge 2, 3 to 2 by -4, and back from 2 to 1 by -5, the
    // diagonal reversed. Both faces share edge 4 in opposite directions.
    QTest::newRow("two triangles in two statements")
        << halves + "\tsetAttr \".fc[0]\" -type \"polyFaces\" f 3 0 4 -2;\n"
                    "\tsetAttr \".fc[1]\" -type \"polyFaces\" f 3 2 -4 -5;\n"
        << "0 1 2 1 3 2" << squarePositions;
    // The -s size is that of the whole array, 4 in each statement, though each carries only two
    // elements. The index decides where the values go, so the second statement fills elements 2
    // and 3.
    QTest::newRow("packed range split over statements")
        << QByteArray("createNode mesh -n \"m\";\n\tsetAttr -s 4 \".vt[0:1]\" 0 0 0 1 0 0;\n"
                      "\tsetAttr -s 4 \".vt[2:3]\" -type \"float3\" 0 1 0 1 1 0;\n"
                      "\tsetAttr -s 4 \".ed[0:1]\" 0 1 0 0 2 0;\n\tsetAttr -s 4 \".ed[2:3]\" 1 3 0 2 3 0;\n"
                      "\tsetAttr \".fc[0]\" -type \"polyFaces\" f 4 0 2 -4 -2;\n")
        << "0 1 3 0 3 2" << squarePositions;
    QTest::newRow("long attribute names")
        << QByteArray("createNode mesh -name \"m\";\n\tsetAttr -size 4 \".vrts[0:3]\" 0 0 0 1 0 0 0 1 0 1 1 0;\n"
                      "\tsetAttr -size 4 \".edge[0:3]\" 0 1 0 0 2 0 1 3 0 2 3 0;\n"
                      "\tsetAttr \".face[0]\" -type \"polyFaces\" f 4 0 2 -4 -2;\n")
        << "0 1 3 0 3 2" << squarePositions;
    // The "pt" values are offsets added to "vt": point 0 gets z 0 + 5 and point 1 gets z 0 + 6,
    // while points 2 and 3 have no offset and stay put.
    QTest::newRow("tweaks added to points")
        << square + "\tsetAttr -s 2 \".pt[0:1]\" -type \"float3\" 0 0 5 0 0 6;\n"
                    "\tsetAttr \".fc[0]\" -type \"polyFaces\" f 4 0 2 -4 -2;\n"
        << "0 1 3 0 3 2" << "0 0 5 1 0 6 0 1 0 1 1 0";
    // There are edges 0 to 4, so 9 names none. That face is left out and the one after it still
    // comes through as 0 1 2.
    QTest::newRow("face naming a missing edge dropped")
        << halves + "\tsetAttr -s 2 \".fc[0:1]\" -type \"polyFaces\" f 3 0 9 -2 f 3 0 4 -2;\n" << "0 1 2"
        << squarePositions;
    // Edges 0, 2 and -4 lead from 0 to 1, 3 and then 2, which is not where the face began. An open
    // loop gives no triangle, and the second face is still read.
    QTest::newRow("face whose edges do not join dropped")
        << halves + "\tsetAttr -s 2 \".fc[0:1]\" -type \"polyFaces\" f 3 0 2 -4 f 3 2 -4 -5;\n" << "1 3 2"
        << squarePositions;
    // Edges 1 and 2 name point 7 of a mesh with three points. The loop 0, 1, 7 would close, so the
    // range check on points is what has to reject it; the positions stay as they are.
    QTest::newRow("edge naming a missing point dropped")
        << QByteArray("createNode mesh -n \"m\";\n\tsetAttr -s 3 \".vt[0:2]\" 0 0 0 1 0 0 0 1 0;\n"
                      "\tsetAttr -s 3 \".ed[0:2]\" 0 1 0 1 7 0 7 0 0;\n"
                      "\tsetAttr \".fc[0]\" -type \"polyFaces\" f 3 0 1 2;\n")
        << "" << "0 0 0 1 0 0 0 1 0";
}

void tst_PreviewReader::meshFaces()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, triangles);
    QFETCH(QString, positions);
    MayaScene scene;
    std::string error;
    QVERIFY2(parse(text, &scene, &error), error.c_str());
    const SceneNode &node = scene.nodes[size_t(scene.findNode("m"))];
    QVERIFY(node.mesh);
    // Goes through the same two steps that turn stored edges into drawable triangles, so a row
    // covers the parser, the edge walk and the splitting of polygons together.
    const std::shared_ptr<Geometry> g = trianglesOf(polyMeshFromInline(*node.mesh));
    QStringList t, p;
    for (uint32_t i : g->triangles)
        t << QString::number(i);
    for (float f : g->positions)
        p << QString::number(double(f));
    QCOMPARE(t.join(QLatin1Char(' ')), triangles);
    QCOMPARE(p.join(QLatin1Char(' ')), positions);
}

// Long statements are read in chunks on threads; the mesh must be the one
// a single thread reads, whatever the statement's size around the point
// where chunking starts, wherever the cuts fall (inside a number, between
// rows) and whatever ends the numbers early.
void tst_PreviewReader::cornerUVsOverStatements_data()
{
    QTest::addColumn<QList<int>>("split");    // faces of each statement
    QTest::addColumn<int>("withUVs");         // faces i with i % withUVs == withUVs - 1 name UVs
    QTest::addColumn<unsigned>("threads");

    // Each split adds up to six faces, and the second argument is 1, 2, 3 or 6. As these divide
    // six, the last face has UVs in each row, which the body's check that at least one was named
    // relies on.
    const QList<QList<int>> splits = {{6}, {1, 5}, {3, 3}, {1, 1, 4}, {5, 1}, {2, 2, 2}};
    for (const QList<int> &split : splits) {
        for (int withUVs : {1, 2, 3, 6}) {
            QStringList parts;
            for (int n : split)
                parts << QString::number(n);
            for (unsigned threads : {1u, 4u})
                QTest::addRow("%s, every %d. face with UVs, %u threads", qPrintable(parts.join('+')), withUVs, threads)
                    << split << withUVs << threads;
        }
    }
}

// Each face's "mu" item names the UVs of that face's corners, wherever a
// statement of a longer face list starts.
void tst_PreviewReader::cornerUVsOverStatements()
{
    QFETCH(QList<int>, split);
    QFETCH(int, withUVs);
    QFETCH(unsigned, threads);

    QByteArray text = "createNode mesh -n \"m\";\n\tsetAttr -s 4 \".vt[0:3]\" 0 0 0 1 0 0 0 1 0 1 1 0;\n";
    std::vector<int32_t> expected;
    // Counts over all statements and not within one, both for the index written to the file and
    // for choosing faces. For the split 1+5 the indices are [0:0] and [1:5].
    int face = 0;
    bool named = false;
    for (int n : split) {
        text += "\tsetAttr \".fc[" + QByteArray::number(face) + ":" + QByteArray::number(face + n - 1)
            + "]\" -type \"polyFaces\"";
        for (int i = 0; i < n; ++i, ++face) {
            // The faces are alike on purpose of the comparison: just the UV numbers tell them
            // apart. No edges are set, as the stored lists are compared here and no polygons are
            // built.
            text += " f 3 0 4 -2";
            const bool uvs = face % withUVs == withUVs - 1;
            if (uvs) {
                text += " mu 0 3";
                // The number carries the face it belongs to: face 2 names 20 21 22. If a statement
                // boundary shifted the UVs to another face, the values would show which one they
                // came from.
                for (int k = 0; k < 3; ++k)
                    text += ' ' + QByteArray::number(10 * face + k);
            }
            named = named || uvs;
            // Corners of a face without UVs are expected as -1, also when they come before the
            // first named one. For the split 5+1 with every sixth face named, fifteen times -1
            // precede 50 51 52, though the first statement names no UVs at all.
            for (int k = 0; k < 3; ++k)
                expected.push_back(uvs ? 10 * face + k : -1);
        }
        text += ";\n";
    }
    QVERIFY(named);
    MayaScene scene;
    std::string error;
    QVERIFY2(parseMayaAscii(text.constData(), size_t(text.size()), &scene, &error, threads), error.c_str());
    const MeshData *mesh = scene.nodes[size_t(scene.findNode("m"))].mesh.get();
    QVERIFY(mesh);
    // A triangle has as many corners as edges, so both lists must have 18 entries. Corner UVs are
    // matched to face edges by position, and one entry too few would shift the rest.
    QCOMPARE(mesh->faceEdges.size(), expected.size());
    QCOMPARE(mesh->uvSets.size(), size_t(1));
    QCOMPARE(mesh->uvSets[0].cornerUVs, expected);
}

void tst_PreviewReader::sameMeshForAnyThreadCount_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("perRow");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("faultAt");

    // Taken from the parser's own limits, so the rows stay around the point where chunking begins
    // if those limits change.
    const int p = int(ParallelStatementBytes);
    const int chunk = int(ParallelChunkBytes);
    for (const char *kind : {"vt", "pt", "n", "ed", "fc", "ktv"}) {
        const struct {
            const char *name;
            int bytes;
        } nearStart[] = {{"just under", p - 1}, {"at", p}, {"just over", p + 1}};
        for (const auto &size : nearStart) {
            // Rows of 1, 4 and 12 words put line breaks at different places relative to the three
            // numbers of a point or an edge. With a million to a row, the breaks vanish unless the
            // statement has more words than that.
            for (int perRow : {1, 4, 12, 1000000}) {
                // Each extra byte moves the end of the statement, and it changes the seed as well,
                // so the cuts meet different words.
                for (int shift = 0; shift < 3; ++shift) {
                    QTest::addRow("%s %s, %d a row, %d more", kind, size.name, perRow, shift)
                        << QByteArray(kind) << size.bytes + shift << perRow << QByteArray() << QByteArray("[0:9999999]")
                        << QByteArray() << -1;
                }
            }
        }
        const struct {
            const char *name;
            int bytes;
        } larger[] = {{"twice and 7", 2 * p + 7},
                      {"three times and 13", 3 * p + 13},
                      // A chunk for each of the most threads read on here.
                      {"64 chunks and 1", 64 * chunk + 1}};
        for (const auto &size : larger) {
            for (int shift = 0; shift < 2; ++shift) {
                QTest::addRow("%s %s, %d more", kind, size.name, shift) << QByteArray(kind) << size.bytes + shift << 12
                                                                         << QByteArray() << QByteArray("[0:9999999]")
                                                                         << QByteArray() << -1;
            }
        }
        // Just above twice the parallel limit, so the statement is long enough to be cut up and a
        // fault can fall into an early or a late chunk.
        const int big = 2 * p + 3;
        // Values behind the fault may already have been read by another thread when it is found,
        // and they must not reach the mesh if one thread would have stopped before them. The
        // comment and the string also hold a ";" that must not end the statement.
        const struct {
            const char *name;
            const char *fault;
            int at; // per mille of the values
        } faults[] = {{"a word that is no number, early", "oops", 1},
                      {"a word that is no number, late", "x1", 950},
                      {"a number with trailing letters", "12abc", 500},
                      {"a comment", "// not a number;\n", 600},
                      {"a block comment", "/* 1 2 3 */", 300},
                      {"a string", "\"s;\"", 900},
                      {"a parenthesis", "(", 700},
                      {"a broken face", "f 5 1 2", 400},
                      {"a face key alone", "f", 800}};
        for (const auto &f : faults) {
            QTest::addRow("%s with %s", kind, f.name) << QByteArray(kind) << big << 12 << QByteArray() << QByteArray("[0:9999999]")
                                                        << QByteArray(f.fault) << f.at;
        }
        // For the number kinds this is 21 values, seven elements of three for points. The next
        // rows then start past them at 10, inside them at 3, and far beyond at 5000, which leaves
        // elements that no statement sets.
        const QByteArray earlier = QByteArray("\tsetAttr \".") + kind + "[0:9]\" "
            + (QByteArray(kind) == "fc" ? "-type \"polyFaces\" f 3 0 1 2 f 3 2 3 4" : "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21")
            + ";\n";
        QTest::addRow("%s after an earlier statement", kind) << QByteArray(kind) << big << 12 << earlier << QByteArray("[10:9999999]")
                                                             << QByteArray() << -1;
        QTest::addRow("%s over an earlier statement", kind) << QByteArray(kind) << big << 12 << earlier << QByteArray("[3:9999999]")
                                                            << QByteArray() << -1;
        QTest::addRow("%s past a sparse gap", kind) << QByteArray(kind) << big << 12 << earlier << QByteArray("[5000:9999999]")
                                                    << QByteArray() << -1;
    }

    // Statements too short to cut up but long enough to be read on a
    // thread of their own while the reader goes on: each must land in its
    // node, in statement order.
    const int d = int(DeferredStatementBytes);
    for (const char *kindText : {"vt", "pt", "n", "ed", "fc", "fc/f", "uvst[0].uvsp", "clst[0].clsp", "ktv"}) {
        const QByteArray kind(kindText);
        const bool faces = bulkAttribute(kind) == "fc";
        // The sizes run from one byte below the limit for a deferred read to two bytes below the
        // limit for cutting up, so both sides of the lower limit are covered.
        for (int bytes : {d - 1, d, d + 1, d + 2, 3 * d + 5, p - 2}) {
            for (int perRow : {1, 12}) {
                QTest::addRow("%s of %d bytes, %d a row", kindText, bytes, perRow)
                    << kind << bytes << perRow << QByteArray() << QByteArray("[0:9999999]") << QByteArray() << -1;
            }
        }
        if (kind == "ktv")
            continue;
        // Three appended one after another, the later ones past a gap.
        const QByteArray appended = bulkStatement(kind, "", "[0:9999999]", d + 1)
            + bulkStatement(kind, "", faces ? "" : "[20000:9999999]", d + 7);
        QTest::addRow("%s after two mid-size statements", kindText)
            << kind << d + 3 << 12 << appended << QByteArray(faces ? "" : "[40000:9999999]") << QByteArray() << -1;
        // Overwritten in part, then by a single element, then from 3 on.
        const QByteArray overlapping = bulkStatement(kind, "", "[0:9999999]", 2 * d)
            + bulkStatement(kind, "", "[2:9999999]", d + 11) + "\tsetAttr \"." + bulkAttribute(kind)
            + (faces ? QByteArray("\" -type \"polyFaces\" f 3 1 2 3;\n") : QByteArray("[5]\" 9 8 7;\n"));
        QTest::addRow("%s over overlapping mid-size statements", kindText)
            << kind << d + 5 << 12 << overlapping << QByteArray(faces ? "" : "[3:9999999]") << QByteArray() << -1;
        // Broken ones stop where they stop on one thread.
        for (const char *fault : {"oops", "12abc", "f 5 1 2", "\"s;\"", "/* 1 */"}) {
            const QByteArray broken = "\tsetAttr \"." + bulkAttribute(kind) + "[0:9999999]\"" + bulkType(kind)
                + bulkValues(kind, d + 13, 12, fault, 500) + ";\n";
            QTest::addRow("%s after a mid-size one with %s", kindText, fault)
                << kind << d + 1 << 12 << broken << QByteArray(faces ? "" : "[9000:9999999]") << QByteArray() << -1;
        }
        // Many meshes in flight at once, the one compared named from
        // between the others' statements; with the largest statements,
        // more of them than may wait to be joined at once.
        const int largest = p - 100;
        const bool past = kind == "vt" || kind == "fc/f";
        for (const bool small : {true, false}) {
            if (!small && !past)
                continue;
            // Each mesh brings two statements of about `largest` bytes. MaxDeferredBytes / largest
            // of them already come close to the limit, and 8 meshes more, with two each, go well
            // past it, so the reader has to join finished ones while it is still reading.
            const int meshes = small ? 40 : int(MaxDeferredBytes) / largest + 8;
            const int from = small ? d : largest - meshes;
            const int step = small ? 3000 : 60000; // elements of s between its statements
            QByteArray many;
            for (int m = 0; m < meshes; ++m) {
                // Creating the mesh makes it current, so the statement with an empty node goes to
                // it and the next one reaches "s" by name. The lengths grow with m, which gives
                // each of these meshes words of its own and makes a mix-up visible.
                many += "createNode mesh -n \"o" + QByteArray::number(m) + "\" -p \"t\";\n";
                many += bulkStatement(kind, "", faces ? "" : "[0:9999999]", small ? from + 17 * m : from + m);
                many += bulkStatement(kind, "s", faces || m == 0 ? "" : "[" + QByteArray::number(step * m) + ":9999999]",
                                      from + 3 * m);
                // Now and then a short one read in place between them.
                if (m % 10 == 9)
                    many += "\tsetAttr \"s." + bulkAttribute(kind)
                        + (faces ? QByteArray("\" -type \"polyFaces\" f 3 1 2 3;\n")
                                 : "[" + QByteArray::number(step * m + 1) + "]\" 9 8 7;\n");
            }
            // The test body adds its own statement without a node name. Without this select it
            // would go to the last mesh made in the loop instead of "s", the one looked up by
            // name.
            many += "select -ne s;\n";
            // Starts behind the last block: with 40 meshes and a step of 3000 that is element
            // 120000.
            const QByteArray index = faces ? QByteArray() : "[" + QByteArray::number(step * meshes) + ":9999999]";
            QTest::addRow("%s among %d meshes, %s statements", kindText, meshes, small ? "mid-size" : "the largest")
                << kind << d + 2 << 12 << many << index << QByteArray() << -1;
        }
    }
}

void tst_PreviewReader::sameMeshForAnyThreadCount()
{
    QFETCH(QByteArray, kind);
    QFETCH(int, bytes);
    QFETCH(int, perRow);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, index);
    QFETCH(QByteArray, fault);
    QFETCH(int, faultAt);

    const QByteArray type = bulkType(kind);
    const QByteArray values = bulkValues(kind, bytes, perRow, fault, faultAt);
    // Animation keys are kept on the curve as plain numbers.
    const bool keys = kind == "ktv";
    // Both variants are named "s", which the rows and the lookups below expect. Any change of the
    // name has to be made in the rows that write "s." as well.
    const QByteArray created = keys ? "createNode animCurveTL -n \"s\";\n" : "createNode mesh -n \"s\" -p \"t\";\n";
    // The -s 3 is the same for each row and does not match the number of values, so it says
    // nothing about how long the statement is.
    const QByteArray text = "//Maya ASCII 2024 scene\ncreateNode transform -n \"t\";\n" + created + before
        + "\tsetAttr -s 3 \"." + bulkAttribute(kind) + index + "\"" + type + values + ";\nsetAttr \".v\" 1;\n";

    // Gives an empty string on success and the reader's message otherwise, so one comparison
    // covers both. QVERIFY cannot be used in here, as it leaves with a plain return and this
    // lambda has a result.
    const auto read = [&](unsigned threads, MayaScene *scene) {
        std::string error;
        const bool ok = parseMayaAscii(text.constData(), size_t(text.size()), scene, &error, threads);
        return ok ? QString() : QString::fromStdString(error);
    };
    // A text the reader refuses (a parenthesis opening a concatenation that
    // a ";" cuts off) is refused for the same reason on any thread count.
    MayaScene one;
    // The read on one thread is the reference for the rest of the test. What it gives is not
    // checked against known values here; the smaller tests above do that.
    const QString refused = read(1, &one);
    if (!refused.isEmpty()) {
        QVERIFY2(fault == "(", qPrintable(refused));
        for (unsigned threads : {2u, 3u, 7u, 16u, 64u}) {
            MayaScene many;
            QCOMPARE(read(threads, &many), refused);
        }
        return;
    }
    const int node = one.findNode("s");
    QVERIFY(node >= 0);
    // The statement after the long one is read too, so the reader found
    // the long one's end.
    QVERIFY(one.nodes[size_t(node)].attribute("v"));
    if (keys) {
        // The keys are stored under the first index of the range: "[10:9999999]" is cut at the
        // colon and closed again, which gives "ktv[10]".
        const QByteArray key = index.left(index.indexOf(':')) + "]";
        const std::string name = "ktv" + key.toStdString();
        const AttributeValue *expectedKeys = one.nodes[size_t(node)].attribute(name);
        QVERIFY(expectedKeys);
        for (unsigned threads : {2u, 3u, 7u, 16u, 64u}) {
            MayaScene many;
            QCOMPARE(read(threads, &many), QString());
            const AttributeValue *got = many.nodes[size_t(many.findNode("s"))].attribute(name);
            QVERIFY(got);
            QCOMPARE(got->numbers.size(), expectedKeys->numbers.size());
            // Comparing bytes tells -0 from 0 and accepts equal NaNs, which == on doubles would
            // not. The check for an empty list comes first because data() may be null then.
            QVERIFY2(got->numbers.empty()
                         || std::memcmp(got->numbers.data(), expectedKeys->numbers.data(),
                                        got->numbers.size() * sizeof(double)) == 0,
                     qPrintable(QString("keys on %1 threads").arg(threads)));
        }
        return;
    }
    const MeshData *expected = one.nodes[size_t(node)].mesh.get();
    QVERIFY(expected);
    // Guards against a comparison of nothing with nothing: if the reference read no values at all,
    // each thread count would agree with it and the test would pass without showing anything.
    size_t read1 = expected->points.size() + expected->tweaks.size() + expected->normals.size()
        + expected->edges.size() + expected->faceEdges.size();
    for (const MeshUVSet &set : expected->uvSets)
        read1 += set.uvs.size();
    for (const MeshColorSet &set : expected->colorSets)
        read1 += set.colors.size();
    QVERIFY2(read1 > 0, "the statement gave no data at all");

    // The counts include odd ones, so the shares do not come out even, and 64 is more than a short
    // statement has chunks to hand out.
    for (unsigned threads : {2u, 3u, 7u, 16u, 64u}) {
        MayaScene many;
        QCOMPARE(read(threads, &many), QString());
        // The loop below walks both node lists by the same index, so their sizes must agree first.
        // Nodes have to come out in the same order as well, and warnings too, although threads
        // finish in any order.
        QCOMPARE(many.nodes.size(), one.nodes.size());
        QCOMPARE(many.warnings, one.warnings);
        // Every mesh, so that values given to the wrong one show.
        for (size_t i = 0; i < one.nodes.size(); ++i) {
            const MeshData *want = one.nodes[i].mesh.get();
            const MeshData *got = many.nodes[i].mesh.get();
            QCOMPARE(many.nodes[i].name, one.nodes[i].name);
            QCOMPARE(bool(got), bool(want));
            // Transforms carry no mesh; the check above has already made sure that the other read
            // has none for this node either.
            if (!want)
                continue;
            const QString where = QString(" of %1 on %2 threads").arg(QString::fromStdString(one.nodes[i].name)).arg(threads);
            // Floats are compared byte for byte, so the result must be the very same float and not
            // just a close one. A chunk that rounds or handles overflow differently would show
            // here.
            const auto same = [](const std::vector<float> &a, const std::vector<float> &b) {
                return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
            };
            QVERIFY2(same(got->points, want->points), qPrintable("points" + where));
            QVERIFY2(same(got->tweaks, want->tweaks), qPrintable("tweaks" + where));
            QVERIFY2(same(got->normals, want->normals), qPrintable("normals" + where));
            QVERIFY2(got->edges == want->edges, qPrintable("edges" + where));
            QVERIFY2(got->edgeSoft == want->edgeSoft, qPrintable("edge softness" + where));
            QVERIFY2(got->faceStarts == want->faceStarts, qPrintable("faces" + where));
            QVERIFY2(got->faceEdges == want->faceEdges, qPrintable("face edges" + where));
            // Has to come before the loop, which uses the index of one list on the other.
            QCOMPARE(got->uvSets.size(), want->uvSets.size());
            for (size_t k = 0; k < want->uvSets.size(); ++k) {
                QVERIFY2(same(got->uvSets[k].uvs, want->uvSets[k].uvs), qPrintable("UVs" + where));
                QVERIFY2(got->uvSets[k].cornerUVs == want->uvSets[k].cornerUVs, qPrintable("corner UVs" + where));
            }
            QCOMPARE(got->colorSets.size(), want->colorSets.size());
            for (size_t k = 0; k < want->colorSets.size(); ++k)
                QVERIFY2(same(got->colorSets[k].colors, want->colorSets[k].colors), qPrintable("colours" + where));
        }
    }
}

void tst_PreviewReader::sceneFormat_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("format");

    QTest::newRow("Maya ASCII") << QByteArray("//Maya ASCII 2018 scene\nrequires maya \"2018\";\n")
                                << int(SceneFormat::MayaAscii);
    QTest::newRow("ASCII without header") << QByteArray("createNode transform;\n") << int(SceneFormat::MayaAscii);
    // The length is given because the bytes include NULs, at which a QByteArray made from a plain
    // literal would end. Tag and size take 4 bytes each, so the form type "Maya" stands at byte 8.
    QTest::newRow("FOR4") << QByteArray("FOR4\0\0\0\x20Maya", 12) << int(SceneFormat::MayaBinary);
    // The wider header puts the form type at byte 16 instead of 8. The next two rows swap the
    // positions, and neither may pass as a scene.
    QTest::newRow("FOR8") << QByteArray("FOR8\x4f\x7f\0\0\0\0\0\0\0\0\0\x20Maya", 20) << int(SceneFormat::MayaBinary);
    // The form type sits after the size, whose width the flavour gives.
    QTest::newRow("FOR8 with Maya where FOR4 has it") << QByteArray("FOR8\0\0\0\x20Maya\0\0\0\0\0\0\0\0", 20)
                                                      << int(SceneFormat::NotAScene);
    QTest::newRow("FOR4 with Maya where FOR8 has it") << QByteArray("FOR4\0\0\0\x20\0\0\0\0\0\0\0\0Maya", 20)
                                                      << int(SceneFormat::NotAScene);
    // The literal is split because C is a hex digit: written in one piece, the compiler would read
    // "\x20C" as a single, longer escape.
    QTest::newRow("FOR4 image, not a scene") << QByteArray("FOR4\0\0\0\x20" "CIMG", 12) << int(SceneFormat::NotAScene);
    QTest::newRow("binary garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)
                                    << int(SceneFormat::NotAScene);
    QTest::newRow("empty") << QByteArray() << int(SceneFormat::NotAScene);
    QTest::newRow("white space only") << QByteArray(" \n\t\r\n") << int(SceneFormat::NotAScene);
    // The first letter of the statement is the 4096th byte, so a long run of blanks in front does
    // not make the content count as empty.
    QTest::newRow("white space, then a statement") << QByteArray(4095, ' ') + "createNode transform;\n"
                                                   << int(SceneFormat::MayaAscii);
    // The text ends inside the header, so it is taken for a truncated file. The next row also
    // departs from the header after "//Maya", but goes on with a statement and is accepted.
    QTest::newRow("ASCII header cut off") << QByteArray("//Maya ASC") << int(SceneFormat::NotAScene);
    QTest::newRow("a comment, not the header") << QByteArray("//Maya\ncreateNode transform;\n")
                                               << int(SceneFormat::MayaAscii);
    QTest::newRow("FOR4 alone") << QByteArray("FOR4") << int(SceneFormat::NotAScene);
    QTest::newRow("FOR8 cut off before its type") << QByteArray("FOR8\x4f\x7f\0\0\0\0\0\0\0\0\0\x20Ma", 18)
                                                  << int(SceneFormat::NotAScene);
    // With no NUL byte in it, this could pass for text. The tag at the start has to decide, and
    // the form type at byte 8 is not Maya's.
    QTest::newRow("IFF form of another kind, no NUL") << QByteArray("FOR4ABCDCIMGxxxxxxxxxxxx")
                                                      << int(SceneFormat::NotAScene);
}

void tst_PreviewReader::sceneFormat()
{
    QFETCH(QByteArray, content);
    QFETCH(int, format);
    // Both sides are compared as int, the type of the column, so the enum needs no registration
    // with Qt's type system.
    QCOMPARE(int(detectSceneFormat(content.constData(), size_t(content.size()))), format);
}

void tst_PreviewReader::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("camera");
    QTest::addColumn<int>("warnings");

    // The plug-in's fixed arguments, as the renderer contract has them.
    const auto contract = [](const QString &renderDir, const QString &scene) {
        using namespace QMayaFormats;
        return QStringList{NamingConventionFlag, NamingConventionArgument, FormatFlag, PictureFormat,
                           RenderDirectoryFlag, renderDir, ImageNameFlag, PictureBaseName, scene};
    };
    const QString picture = QLatin1String(QMayaFormats::PictureName);
    QTest::newRow("as the plug-in composes it")
        << contract("/tmp/r dir/", "/tmp/r dir/scene")
        << "/tmp/r dir/scene" << "/tmp/r dir/" + picture << 0 << 0 << "" << 0;
    // Options from the user come in front of the fixed ones. "-r" takes its value "sw" without a
    // warning, and the scene is still the last word.
    QTest::newRow("with extra arguments first")
        << QStringList{"-r", "sw", "-x", "64", "-y", "32", "-cam", "top"} + contract("/o/", "/o/s")
        << "/o/s" << "/o/" + picture << 64 << 32 << "top" << 0;
    // The directory gets a slash when it has none; in the rows above it already ends in one and
    // must not get a second.
    QTest::newRow("directory without slash") << QStringList{"-rd", "out", "-im", "pic", "s.ma"} << "s.ma"
                                             << "out/pic.1.tga" << 0 << 0 << "" << 0;
    // Without -im the name comes from the scene, with directory and extension removed, and the
    // picture goes to the current directory. Width and height of 0 and an empty camera mean that
    // none was given.
    QTest::newRow("defaults") << QStringList{"dir/shot.ma"} << "dir/shot.ma" << "shot.1.tga" << 0 << 0 << "" << 0;
    // Frame numbers are compared as numbers, so "1.0" is accepted as frame 1.
    QTest::newRow("frame 1 only") << QStringList{"-s", "1", "-e", "1.0", "-b", "1", "s.ma"} << "s.ma" << "s.1.tga"
                                  << 0 << 0 << "" << 0;
    // The "3" is taken as the value of the unknown option. Left over, it would be mistaken for a
    // scene file; the option itself costs one warning and not an error.
    QTest::newRow("unknown option with a value")
        << QStringList{"-verbose", "3", "-im", "p", "s.ma"} << "s.ma" << "p.1.tga" << 0 << 0 << "" << 1;
    // Here the word after the unknown option is the last one, so it is kept as the scene and not
    // used up as a value.
    QTest::newRow("unknown option before the scene") << QStringList{"-quiet", "s.ma"} << "s.ma" << "s.1.tga" << 0
                                                     << 0 << "" << 1;
    QTest::newRow("naming convention by name") << QStringList{"-fnc", "name.#.ext", "-im", "a", "s.ma"} << "s.ma"
                                               << "a.1.tga" << 0 << 0 << "" << 0;
}

void tst_PreviewReader::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, scene);
    QFETCH(QString, path);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, camera);
    QFETCH(int, warnings);
    PreviewOptions options;
    std::string error;
    // Also runs rows with warnings: an unknown option must still end in the Render status.
    QCOMPARE(int(parseArguments(toArguments(arguments), &options, &error)), int(ArgumentsStatus::Render));
    QCOMPARE(QString::fromStdString(options.sceneFile), scene);
    QCOMPARE(QString::fromStdString(outputPath(options)), path);
    QCOMPARE(options.width, width);
    QCOMPARE(options.height, height);
    QCOMPARE(QString::fromStdString(options.camera), camera);
    QCOMPARE(int(options.warnings.size()), warnings);
}

void tst_PreviewReader::argumentErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");

    const int error = int(ArgumentsStatus::Error);
    QTest::newRow("nothing") << QStringList{} << error << "no scene file";
    QTest::newRow("option last") << QStringList{"s.ma", "-x"} << error << "needs a value";
    // "-cam" is known to take a value, so it uses up "s.ma" and no scene is left. An unknown
    // option in the same place would have left it alone.
    QTest::newRow("value taken as scene") << QStringList{"-cam", "s.ma"} << error << "no scene file";
    QTest::newRow("other format") << QStringList{"-of", "png", "s.ma"} << error << "\"png\" is not supported";
    QTest::newRow("frame 2") << QStringList{"-s", "2", "s.ma"} << error << "only frame 1";
    QTest::newRow("end frame 10") << QStringList{"-e", "10", "s.ma"} << error << "only frame 1";
    QTest::newRow("width zero") << QStringList{"-x", "0", "s.ma"} << error << "invalid picture width";
    QTest::newRow("height not a number") << QStringList{"-y", "tall", "s.ma"} << error << "invalid picture height";
    QTest::newRow("huge width") << QStringList{"-x", "100000", "s.ma"} << error << "invalid picture width";
    QTest::newRow("naming convention") << QStringList{"-fnc", "9", "s.ma"} << error << "naming convention";
    // Help wins although a scene file is given too.
    QTest::newRow("-h") << QStringList{"-h", "s.ma"} << int(ArgumentsStatus::Help) << "";
    QTest::newRow("--help") << QStringList{"--help"} << int(ArgumentsStatus::Help) << "";
}

void tst_PreviewReader::argumentErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, reason);
    PreviewOptions options;
    std::string error;
    QCOMPARE(int(parseArguments(toArguments(arguments), &options, &error)), status);
    // Any string contains the empty one, so for the two help rows this check passes by itself and
    // the status is what counts.
    QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
    // The message must fit on one line, whatever the argument at fault.
    QVERIFY(error.find('\n') == std::string::npos);
}

void tst_PreviewReader::outputFileName_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("name");

    // The numbers choose how name, frame and extension are put together: 1 gives the bare name, 4
    // puts the frame behind the extension, and 5 has a frame but no extension. The frame is 1
    // throughout.
    QTest::newRow("1") << QStringList{"-fnc", "1"} << "img";
    QTest::newRow("2") << QStringList{"-fnc", "2"} << "img.tga";
    QTest::newRow("3") << QStringList{"-fnc", "3"} << "img.1.tga";
    QTest::newRow("4") << QStringList{"-fnc", "4"} << "img.tga.1";
    QTest::newRow("5") << QStringList{"-fnc", "5"} << "img.1";
    QTest::newRow("6") << QStringList{"-fnc", "6"} << "img1.tga";
    QTest::newRow("7") << QStringList{"-fnc", "7"} << "img_1.tga";
    // Spelling the pattern out gives the same as its number, 7; the "#" stands for the frame.
    QTest::newRow("name_#.ext") << QStringList{"-fnc", "name_#.ext"} << "img_1.tga";
    // Pads the frame with zeros to four digits, so 1 becomes 0001.
    QTest::newRow("padding") << QStringList{"-fnc", "3", "-pad", "4"} << "img.0001.tga";
}

void tst_PreviewReader::outputFileName()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, name);
    PreviewOptions options;
    std::string error;
    // The rows hold just the options under test; the image name and the scene are added here,
    // because without a scene the status would be an error.
    QCOMPARE(int(parseArguments(toArguments(arguments + QStringList{"-im", "img", "s.ma"}), &options, &error)),
             int(ArgumentsStatus::Render));
    // The namespace has to be written out. Inside this method the plain name finds the test slot
    // outputFileName, which hides the function.
    QCOMPARE(QString::fromStdString(MayaPreview::outputFileName(options)), name);
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_PreviewReader)
#include "tst_previewreader.moc"
