#pragma once
// The ROMs of the verdict tables, for tests that run every table ROM in
// other ways (each file keeps its own table).
#include <string>
#include <vector>

std::vector<std::string> cpu_rom_table_paths();
std::vector<std::string> sound_rom_table_paths();
std::vector<std::string> video_rom_table_paths();
