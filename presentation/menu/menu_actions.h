#pragma once
// What the menu's controls do, apart from drawing them. Every setting the
// menu edits is one row of a table: its label, the kind of control, its
// range, the value it shows and what a change does. The tabs draw the rows;
// tests find a row by its label and apply a value as a click would.
#include <cstddef>

#include "core/types.h"

struct GuestContext;

enum class MenuControl : u8 { Checkbox, Slider, Combo };

struct MenuRow {
    const char* label;
    MenuControl control;
    i32 min, max;                 // a checkbox is 0..1; a combo 0..item count - 1
    const char* format;           // slider display format
    const char* const* items;     // combo items, max + 1 of them
    i32 (*get)();                 // the value the control shows
    void (*set)(i32 value);       // stores the value and does what the change does
    bool save;                    // config.ini is rewritten after the change
};

// All rows; a row's label is unique among them.
const MenuRow* menu_rows(size_t* count);
// Null when no row has the label.
const MenuRow* menu_find_row(const char* label);
// The effect of a change to value: kept in the row's range (a checkbox takes
// any non-zero value as 1), stored, then config.ini saved when the row says so.
void menu_apply(const MenuRow& row, i32 value);

// "Select / Change ROM Image...": runs the loader without a path; when it
// accepts an image and a context is attached, the context's battery RAM and
// clock are saved first (unless a load of them was rejected), then the image
// is attached and the machine reset. False when nothing was attached.
bool menu_change_rom();
// What the last change said to the person: why no chooser appeared and how to
// start with --rom instead; "" otherwise.
const char* menu_rom_message();
// The running image's name for "Loaded Game" (the context's image, else the
// loader's held one): the game's own name in the program built for it (which
// accepts only that image), else the printable header title, else the file
// name; "(none)" without an image. At most 63 characters.
void menu_loaded_game_title(const GuestContext* ctx, char out[64]);

// Save-state slots 0-9: whether the slot's file exists, and "Delete" with its
// result text in the slot status message.
bool menu_slot_saved(GuestContext* ctx, int slot);
void menu_delete_slot(GuestContext* ctx, int slot);

// "Window Scale Size" is offered only while windowed. Its items give the
// window size of each scale in the display mode in use; what it shows is the
// item of the scale when the window has that size, else the scale and the
// window's real size.
bool menu_window_scale_offered();
const char* menu_window_scale_preview();

// Graphics capture into the frontend's capture folder ("asset_dump" when it
// is empty); the result text stays in the menu's 768-byte buffer.
const char* menu_capture_root();
bool menu_dump_graphics();
const char* menu_capture_message();

// "Cancel Capture" of a pending binding capture.
void menu_cancel_binding_capture();
// "Touch Button Scale", run only; kept within 0.6..1.5.
void menu_set_touch_scale(float scale);

// The custom GameShark code fields (64 and 32 bytes, "My Cheat" and
// "910AC1C3" at first) and "Add GameShark Code", which leaves them as they are.
char* menu_cheat_name_field();
char* menu_cheat_code_field();
constexpr size_t kMenuCheatNameSize = 64;
constexpr size_t kMenuCheatCodeSize = 32;
bool menu_add_custom_code();
void menu_set_custom_code_enabled(int index, bool on);

// "Output Device": null or "" is the system default. The device is reopened;
// no settings file is written.
void menu_select_audio_device(const char* name);

// The menu's own texts (capture message, code fields) as at start (tests only).
void menu_actions_reset();

// "Reset All to Defaults": the record only; live values keep their state.
void menu_reset_config();
// "Quit Game": an SDL_QUIT event for the event poll.
void menu_quit();
