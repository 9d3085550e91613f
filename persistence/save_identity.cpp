#include "persistence/save_identity.h"

#include <cstring>

#include "core/guest_context.h"

void set_save_title(GuestContext* ctx, const char* name) {
    std::memset(ctx->save_title, 0, sizeof(ctx->save_title));
    if (name) std::strncpy(ctx->save_title, name, sizeof(ctx->save_title) - 1);
}
