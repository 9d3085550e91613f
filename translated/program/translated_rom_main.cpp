// A program built from one image's translation: accepts only that image,
// named by --rom; save title and CGB flags come from the image header.
#include "frontend/entry/image_description.h"
#include "frontend/entry/runtime_entry.h"
#include "translated/translation_image.h"

const ImageDescription& program_image_description() {
    static const ImageDescription d = {true, translation_image_size, translation_image_sha256, false, false,
                                       nullptr, true, 0, 0};
    return d;
}

int main(int argc, char** argv) { return runtime_main(argc, argv); }
