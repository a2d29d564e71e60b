/*
    How the plug-in calls a scene renderer and where it finds the picture.

    The renderer gets the arguments of Maya's own command-line renderer
    that pin the output down: file naming convention 3 (name.#.ext), TGA,
    the render directory and a fixed image name, then the scene. For frame 1
    that leaves DIR/znTgaImage.1.tga. The plug-in, the preview renderer, the
    tests and the benchmarks all take the contract from here.
*/
#ifndef QMAYA_RENDERCONTRACT_H
#define QMAYA_RENDERCONTRACT_H

namespace QMayaFormats
{

constexpr char NamingConventionFlag[] = "-fnc";
constexpr int NamingConvention = 3;
constexpr char NamingConventionArgument[] = "3";
constexpr char FormatFlag[] = "-of";
constexpr char PictureFormat[] = "tga";
constexpr char RenderDirectoryFlag[] = "-rd";
constexpr char ImageNameFlag[] = "-im";
constexpr char PictureBaseName[] = "znTgaImage";

// The environment variable naming the scene file the renderer is given a
// private copy of, so that the files it references are found where the
// scene is, and a reference back to it is known. Maya's renderer ignores it.
constexpr char ScenePathVariable[] = "QMAYA_SCENE_PATH";

// PictureBaseName.1.PictureFormat, as naming convention 3 spells frame 1.
constexpr char PictureName[] = "znTgaImage.1.tga";

namespace Detail
{
constexpr bool sameText(const char *a, const char *b)
{
    return *a == *b && (*a == '\0' || sameText(a + 1, b + 1));
}
constexpr bool isPictureName(const char *name, const char *base, const char *frame, const char *format)
{
    return *base ? *name == *base && isPictureName(name + 1, base + 1, frame, format)
         : *frame ? *name == *frame && isPictureName(name + 1, base, frame + 1, format)
                  : sameText(name, format);
}
} // namespace Detail

static_assert(NamingConvention == 3 && Detail::sameText(NamingConventionArgument, "3"),
              "the naming convention is written as its number");
static_assert(Detail::isPictureName(PictureName, PictureBaseName, ".1.", PictureFormat),
              "the picture name is what naming convention 3 makes of frame 1");

} // namespace QMayaFormats

#endif
