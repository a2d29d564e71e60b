/*
 * Turns command-line arguments into a PreviewOptions and works out from it the path the picture is
 * written to. parseArguments looks each dashed argument up in a table and calls the handler found
 * there, which stores a value or fills in the error text; a status other than Render ends the
 * parse at once. applyThreadsVariable belongs after parseArguments, because it yields to a thread
 * count already stored. outputPath then joins the directory with the name outputFileName builds
 * from the scene, naming convention, padding and format.
 */
#include "mayapreview/previewoptions.h"

#include "formats/scenefacts.h"

#include <charconv>
#include <cmath>

namespace MayaPreview
{

namespace
{

// Limits each edge on its own; renderReadScene still refuses a picture whose area is too large.
const int MaxEdge = QMayaFormats::MaxRequestedEdge;
// Far more than any machine drawing previews has cores.
const int MaxThreads = 1024;

// Shared by the option's error and the variable's warning, so both state the range parseThreads
// checks.
std::string threadsRange()
{
    return "a whole number from 1 to " + std::to_string(MaxThreads);
}

// Succeeds only if the whole string is a number that fits an int: "12a" stops early, and an empty
// string has no digits. from_chars accepts no leading plus, so one is stepped over first. *value
// may already be written when this returns false, as 12 is for "12a".
bool parseInt(const std::string &s, int *value)
{
    const char *begin = s.data() + (!s.empty() && s[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(begin, s.data() + s.size(), *value);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parseNumber(const std::string &s, double *value)
{
    const char *begin = s.data() + (!s.empty() && s[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(begin, s.data() + s.size(), *value);
    // from_chars also reads "inf" and "nan" as doubles; isfinite turns those away.
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(*value);
}

// Maya's file naming conventions, by number and by name.
bool parseNamingConvention(const std::string &s, int *value)
{
    // The order is the numbering: index 2, "name.#.ext", becomes convention 3.
    static const char *const names[] = {"name", "name.ext", "name.#.ext", "name.ext.#",
                                        "name.#", "name#.ext", "name_#.ext"};
    for (int i = 0; i < 7; ++i) {
        if (s == names[i]) {
            *value = i + 1;
            return true;
        }
    }
    // The number is stored before its range is checked, so "9" leaves 9 behind; callers must not
    // use *value after false.
    return parseInt(s, value) && *value >= 1 && *value <= 7;
}

// Drops the directory, with either kind of slash, and the last extension only: "scenes/shot.v2.ma"
// gives "shot.v2".
std::string baseName(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A dot in first place starts the name rather than an extension, so ".ma" stays whole instead
    // of becoming empty.
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// Each option's effect; Render means "go on with the next argument".
using ApplyFlag = ArgumentsStatus (*)(const std::string &flag, const std::string &value, PreviewOptions *options,
                                      std::string *error);

ArgumentsStatus showHelp(const std::string &, const std::string &, PreviewOptions *, std::string *)
{
    return ArgumentsStatus::Help;
}

ArgumentsStatus setOutputDirectory(const std::string &, const std::string &value, PreviewOptions *options,
                                   std::string *)
{
    options->outputDirectory = value;
    return ArgumentsStatus::Render;
}

ArgumentsStatus setImageName(const std::string &, const std::string &value, PreviewOptions *options, std::string *)
{
    options->imageName = value;
    return ArgumentsStatus::Render;
}

ArgumentsStatus setFormat(const std::string &, const std::string &value, PreviewOptions *options, std::string *error)
{
    options->format = value;
    // The comparison is exact, so "TGA" is refused too.
    if (options->format != "tga") {
        *error = "output format \"" + options->format + "\" is not supported; only tga is written";
        return ArgumentsStatus::Error;
    }
    return ArgumentsStatus::Render;
}

ArgumentsStatus setNamingConvention(const std::string &, const std::string &value, PreviewOptions *options,
                                    std::string *error)
{
    if (!parseNamingConvention(value, &options->namingConvention)) {
        *error = "unknown file naming convention \"" + value + "\"";
        return ArgumentsStatus::Error;
    }
    return ArgumentsStatus::Render;
}

ArgumentsStatus setPadding(const std::string &, const std::string &value, PreviewOptions *options,
                           std::string *error)
{
    // Padding 0 and 1 both give a plain "1"; the upper bound keeps the zeros added in
    // outputFileName few.
    if (!parseInt(value, &options->padding) || options->padding < 0 || options->padding > 16) {
        *error = "invalid frame padding \"" + value + "\"";
        return ArgumentsStatus::Error;
    }
    return ArgumentsStatus::Render;
}

// Serves both -x and -y, with the flag's own text choosing the field and the word in the message.
ArgumentsStatus setPictureEdge(const std::string &flag, const std::string &value, PreviewOptions *options,
                               std::string *error)
{
    // Parsed into a local so that a refused value never reaches the options. Zero is refused
    // because a stored 0 means the scene's resolution.
    int size = 0;
    if (!parseInt(value, &size) || size < 1 || size > MaxEdge) {
        *error = "invalid picture " + std::string(flag == "-x" ? "width" : "height") + " \"" + value
            + "\" (1 to " + std::to_string(MaxEdge) + ")";
        return ArgumentsStatus::Error;
    }
    (flag == "-x" ? options->width : options->height) = size;
    return ArgumentsStatus::Render;
}

ArgumentsStatus setDescribe(const std::string &, const std::string &, PreviewOptions *options, std::string *)
{
    options->describe = true;
    return ArgumentsStatus::Render;
}

ArgumentsStatus setCamera(const std::string &, const std::string &value, PreviewOptions *options, std::string *)
{
    options->camera = value;
    return ArgumentsStatus::Render;
}

// Zero is refused here, since a stored 0 means no cap.
bool parseThreads(const std::string &s, int *value)
{
    return parseInt(s, value) && *value >= 1 && *value <= MaxThreads;
}

ArgumentsStatus setThreads(const std::string &, const std::string &value, PreviewOptions *options,
                           std::string *error)
{
    if (!parseThreads(value, &options->threads)) {
        // parseThreads may have stored the refused number, such as 5000, so the field goes back to
        // meaning no cap.
        options->threads = 0;
        *error = "invalid thread count \"" + value + "\" (" + threadsRange() + ")";
        return ArgumentsStatus::Error;
    }
    return ArgumentsStatus::Render;
}

// Checks the value and stores nothing, as the picture is always named as frame 1. The value is
// compared as a number: "1" and "1.0" pass, "1.5" does not.
ArgumentsStatus checkFrame(const std::string &, const std::string &value, PreviewOptions *, std::string *error)
{
    double frame = 0.0;
    if (!parseNumber(value, &frame)) {
        *error = "invalid frame \"" + value + "\"";
        return ArgumentsStatus::Error;
    }
    if (frame != 1.0) {
        *error = "only frame 1 can be rendered, not frame " + value;
        return ArgumentsStatus::Error;
    }
    return ArgumentsStatus::Render;
}

// The renderer's name, the frame step, project and render layers mean
// nothing for a single preview frame; Maya's own thread count (-n, where 0
// is every core) is its renderer's, not this one's.
ArgumentsStatus ignoreValue(const std::string &, const std::string &, PreviewOptions *, std::string *)
{
    return ArgumentsStatus::Render;
}

// takesValue decides whether parseArguments consumes the next argument, so it must be right even
// for options whose value is ignored.
struct Flag {
    const char *name;
    bool takesValue;
    ApplyFlag apply;
};

// Names match whole and case-sensitively. An option added here also needs its line in usageText,
// which is written by hand.
const Flag Flags[] = {
    {"-h", false, showHelp},
    {"-help", false, showHelp},
    {"--help", false, showHelp},
    {"-rd", true, setOutputDirectory},
    {"-im", true, setImageName},
    {"-of", true, setFormat},
    {"-fnc", true, setNamingConvention},
    {"-pad", true, setPadding},
    {"-x", true, setPictureEdge},
    {"-y", true, setPictureEdge},
    {"-cam", true, setCamera},
    {"--threads", true, setThreads},
    {"--describe", false, setDescribe},
    {"-s", true, checkFrame},
    {"-e", true, checkFrame},
    {"-r", true, ignoreValue},
    {"-b", true, ignoreValue},
    {"-proj", true, ignoreValue},
    {"-rl", true, ignoreValue},
    {"-n", true, ignoreValue},
};

const Flag *findFlag(const std::string &name)
{
    for (const Flag &flag : Flags) {
        if (name == flag.name)
            return &flag;
    }
    return nullptr;
}

} // namespace

ArgumentsStatus parseArguments(const std::vector<std::string> &arguments, PreviewOptions *options,
                               std::string *error)
{
    std::vector<std::string> positional;
    const size_t count = arguments.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string &a = arguments[i];
        // An empty argument or a lone "-" counts as positional, not as an option.
        if (a.size() < 2 || a[0] != '-') {
            positional.push_back(a);
            continue;
        }
        const Flag *flag = findFlag(a);
        // With "-foo 3 scene.ma", i + 2 is 2 and count is 3, so "3" is skipped as the value. With
        // "-foo scene.ma" the test fails and the scene is kept.
        if (!flag) {
            options->warnings.push_back("unknown option " + a + " ignored");
            // Its value, if it has one, is not the scene: that comes last.
            if (i + 2 < count && arguments[i + 1].size() > 0 && arguments[i + 1][0] != '-')
                ++i;
            continue;
        }
        static const std::string noValue;
        if (flag->takesValue && i + 1 >= count) {
            *error = "option " + a + " needs a value";
            return ArgumentsStatus::Error;
        }
        // The next argument is taken even if it starts with a dash, so "-pad -1" reaches
        // setPadding, which refuses it.
        const std::string &value = flag->takesValue ? arguments[++i] : noValue;
        const ArgumentsStatus status = flag->apply(a, value, options, error);
        // Help ends the parse here, before the check for a scene, so "-h" works alone; an error in
        // an earlier argument still comes first.
        if (status != ArgumentsStatus::Render)
            return status;
    }
    // The empty test must come first: with no arguments at all, arguments.back() would be
    // undefined. The second test refuses "scene.ma -x 640", where the last argument is an option's
    // value.
    if (positional.empty() || positional.back() != arguments.back()) {
        *error = "no scene file given (it is the last argument)";
        return ArgumentsStatus::Error;
    }
    for (size_t i = 0; i + 1 < positional.size(); ++i)
        options->warnings.push_back("stray argument \"" + positional[i] + "\" ignored");
    options->sceneFile = positional.back();
    return ArgumentsStatus::Render;
}

// The header's extern declaration gives this constant external linkage; const alone would keep it
// private to one source file.
const char ThreadsVariable[] = "MAYAPREVIEW_THREADS";

void applyThreadsVariable(const char *value, PreviewOptions *options)
{
    // Set but empty is as good as unset, as shells make it easy to be.
    if (!value || !*value || options->threads > 0)
        return;
    // A local keeps a refused value out of the options, so the cap stays unset and the run goes
    // on.
    int threads = 0;
    if (parseThreads(value, &threads))
        options->threads = threads;
    else
        options->warnings.push_back(std::string(ThreadsVariable) + " ignored: it takes " + threadsRange());
}

std::string usageText(const std::string &program)
{
    return "Usage: " + program + " [options] SCENE\n"
        "Draws a Maya scene's polygon geometry, animated to the render globals' start\n"
        "frame (1 unless set), into a TGA picture named as frame 1; the scene may be\n"
        "Maya ASCII (.ma) or Maya binary (.mb), told apart by content.\n"
        "\n"
        "  -rd DIR     directory for the picture (default: current directory)\n"
        "  -im NAME    picture base name (default: the scene's base name)\n"
        "  -of tga     picture format; only tga is written\n"
        "  -fnc N      file naming: 1 name, 2 name.ext, 3 name.#.ext (default),\n"
        "              4 name.ext.#, 5 name.#, 6 name#.ext, 7 name_#.ext\n"
        "  -pad N      digits of the frame number (default 1)\n"
        "  -x W, -y H  picture size, overriding the scene's resolution\n"
        "  -cam NAME   camera to render (default: the scene's renderable camera)\n"
        "  --threads N draw on at most N threads (default: one per core the\n"
        "              process may use); the variable " + std::string(ThreadsVariable) + " sets\n"
        "              the same cap when this option is not given\n"
        "  --describe  draw nothing: write to standard output one JSON object per\n"
        "              line for each mesh instance the picture would hold,\n"
        "              {\"path\": \"|pCube1|pCubeShape1\", \"vertices\": V, \"faces\": F,\n"
        "              \"triangles\": T, \"bbox\": [xmin, ymin, zmin, xmax, ymax, zmax]},\n"
        "              counts of the evaluated mesh as Maya counts them, the box in\n"
        "              world space in the scene's units; then one line\n"
        "              {\"skipped\": [...]} holding the warnings: what was left out\n"
        "              or drawn unevaluated, and why\n"
        "  -s F, -e F  first and last frame; only 1 is taken\n"
        "  -r NAME     renderer name, accepted and ignored\n"
        "  -h, --help  show this help\n"
        "\n"
        "Script nodes in the scene are never run.\n";
}

std::string outputFileName(const PreviewOptions &options)
{
    // A name given with -im is used as it stands, without losing an extension as the scene's name
    // does.
    std::string name = options.imageName.empty() ? baseName(options.sceneFile) : options.imageName;
    std::string frame = "1";
    // Padding 4 inserts three zeros before "1", giving "0001", and the default convention then
    // makes "shot.0001.tga".
    if (int(frame.size()) < options.padding)
        frame.insert(0, size_t(options.padding) - frame.size(), '0');
    const std::string ext = options.format;
    switch (options.namingConvention) {
    case 1: return name;
    case 2: return name + "." + ext;
    case 4: return name + "." + ext + "." + frame;
    case 5: return name + "." + frame;
    case 6: return name + frame + "." + ext;
    case 7: return name + "_" + frame + "." + ext;
    // Convention 3 lands here. Conventions 1 and 2 above leave the frame number out, so padding
    // has no effect on them.
    default: return name + "." + frame + "." + ext;
    }
}

std::string outputPath(const PreviewOptions &options)
{
    std::string dir = options.outputDirectory;
    // An empty directory must stay empty: a slash added to it would point at the root instead of
    // the current directory.
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\')
        dir += '/';
    return dir + outputFileName(options);
}

} // namespace MayaPreview
