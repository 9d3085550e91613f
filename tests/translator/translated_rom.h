#pragma once
// The ROM one translated-ROM test program runs and how its verdict is read
// ('S' serial, 'M' cartridge RAM, 'T' screen text, else registers). Each
// program links a small generated source defining both; the test source
// itself is compiled once for all programs.
extern const char* const vesper_test_rom;
extern const char vesper_test_judge;
