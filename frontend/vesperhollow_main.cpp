// The game's program: accepts only the image it was built for.
#include "frontend/entry/image_description.h"
#include "frontend/entry/runtime_entry.h"
#include "game_image.h"

const ImageDescription& program_image_description() {
    static const ImageDescription d = {
        true,  VESPER_GAME_IMAGE_SIZE, VESPER_GAME_IMAGE_SHA256, true, true, "Vesperhollow__USA_", false, 1, 1,
    };
    return d;
}

int main(int argc, char** argv) { return runtime_main(argc, argv); }
