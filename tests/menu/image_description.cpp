// The menu tests never start a run; they configure the loader per test.
#include "frontend/entry/image_description.h"

const ImageDescription& program_image_description() {
    static const ImageDescription d = {false, 0, "", false, false, nullptr, true, 0, 0};
    return d;
}
