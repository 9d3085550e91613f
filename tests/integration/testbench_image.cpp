// The integration programs run the machine as the testbench does: any
// image, its save title and CGB flags from its header.
#include "frontend/entry/image_description.h"

const ImageDescription& program_image_description() {
    static const ImageDescription d = {false, 0, "", false, false, nullptr, true, 0, 0};
    return d;
}
