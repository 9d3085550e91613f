// The same program for any image named by --rom: no candidate search, no
// dialog, no cache copy; save title and CGB flags come from the image, so a
// test ROM never touches the game's save files.
#include "frontend/entry/image_description.h"
#include "frontend/entry/runtime_entry.h"

const ImageDescription& program_image_description() {
    static const ImageDescription d = {false, 0, "", false, false, nullptr, true, 0, 0};
    return d;
}

int main(int argc, char** argv) { return runtime_main(argc, argv); }
