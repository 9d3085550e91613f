# Translations of cartridge images and the programs built from them.
#
#   vesper_add_translation(<name> <image> [COVERAGE full|traced] [SEEDS <entry trace>...])
#     an OBJECT library <name> of the generated sources for <image>; full
#     coverage translates every address of every bank whose bytes decode,
#     traced only what the trace and the seeds reach (the default)
#   vesper_add_translated_program(<image> [SEEDS ...])
#     build/bin/vesperhollow-<file stem>, which accepts only <image>, with
#     full coverage
#
# EXTRA_TRANSLATED_ROMS: a list of image paths, one program each.
set(EXTRA_TRANSLATED_ROMS "" CACHE STRING "Cartridge images to build translated programs for (list)")

# Generated code relies on sibling calls for constant host stack depth, so it
# is optimised in every build type, also under the sanitizers (the object-code
# test checks the tail calls in every build). Under the sanitizers -O1 keeps
# them and compiles the large generated functions about three times faster
# than -O2; an optimised build keeps its own level.
function(_vesper_translation_flags out)
  if(VESPER_SANITIZE)
    set(${out} -O1 -foptimize-sibling-calls PARENT_SCOPE)
  elseif(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    set(${out} -foptimize-sibling-calls PARENT_SCOPE)
  else()
    set(${out} -O2 -foptimize-sibling-calls PARENT_SCOPE)
  endif()
endfunction()

function(vesper_add_translation name image)
  # PARTS: the number of generated source files, for images made by the
  # build itself (their size is not known when CMake runs).
  cmake_parse_arguments(T "" "PARTS;COVERAGE" "SEEDS" ${ARGN})
  if(NOT T_COVERAGE)
    set(T_COVERAGE traced)
  endif()
  if(NOT T_COVERAGE MATCHES "^(full|traced)$")
    message(FATAL_ERROR "vesper_add_translation: COVERAGE is full or traced, not ${T_COVERAGE}")
  endif()
  set(max_parts 32)
  set(image_per_part 65536)
  if(T_COVERAGE STREQUAL "full")
    # Every bank gives about 3 MB of source: one file per bank keeps each
    # compile under ten seconds and the build parallel.
    set(max_parts 128)
    set(image_per_part 16384)
  endif()
  get_filename_component(image "${image}" ABSOLUTE)
  if(T_PARTS)
    set(parts ${T_PARTS})
  else()
    if(NOT EXISTS "${image}")
      message(FATAL_ERROR "vesper_add_translation: no image ${image}")
    endif()
    file(SIZE "${image}" size)
    # About 64 KiB of image per source file keeps each compile small and lets
    # a 2 MiB image build in parallel; at least four, as a small image can
    # still give a large translation.
    math(EXPR parts "${size} / ${image_per_part}")
    if(parts LESS 4)
      set(parts 4)
    endif()
  endif()
  if(parts LESS 1)
    set(parts 1)
  elseif(parts GREATER max_parts)
    set(parts ${max_parts})
  endif()
  set(dir "${CMAKE_BINARY_DIR}/translations/${name}")
  set(outputs "${dir}/decls.h" "${dir}/image.cpp")
  foreach(group RANGE 8)
    list(APPEND outputs "${dir}/dispatch_${group}.cpp")
  endforeach()
  math(EXPR last "${parts} - 1")
  foreach(i RANGE ${last})
    string(LENGTH "${i}" len)
    set(num "${i}")
    if(len EQUAL 1)
      set(num "00${i}")
    elseif(len EQUAL 2)
      set(num "0${i}")
    endif()
    list(APPEND outputs "${dir}/part_${num}.cpp")
  endforeach()
  set(seed_args "")
  set(seed_deps "")
  foreach(seed ${T_SEEDS})
    get_filename_component(seed "${seed}" ABSOLUTE)
    list(APPEND seed_args --seeds "${seed}")
    list(APPEND seed_deps "${seed}")
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND vesper-translate --image "${image}" --out "${dir}" --parts ${parts} --coverage ${T_COVERAGE} ${seed_args}
    DEPENDS vesper-translate "${image}" ${seed_deps}
    COMMENT "Translating ${image}"
    VERBATIM)
  add_library(${name} OBJECT ${outputs})
  target_include_directories(${name} PRIVATE "${dir}")
  target_link_libraries(${name} PUBLIC vesper_system)
  _vesper_translation_flags(flags)
  target_compile_options(${name} PRIVATE ${flags})
endfunction()

# <output>: the distinct entries of the interpreter's entry trace of <image>
# (300 frames on each model), to seed the image's translation. Each run has
# a working and save folder of its own: the testbench writes its settings,
# snapshot folder and battery saves there, and traces run side by side. A
# failing run fails the build, with its output shown.
function(vesper_add_entry_trace output image)
  set(run_dir "${output}.run")
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${run_dir}
    COMMAND sh -c "cd \"$4\" || exit 1; for m in dmg cgb; do \"$1\" --rom \"$2\" --model $m --benchmark --no-audio --limit-frames 300 --save-dir \"$4\" --trace-entries \"$3.$m\" > \"$4/trace.$m.log\" 2>&1 || { s=$?; echo \"entry trace of $2 on $m failed (exit $s):\" >&2; cat \"$4/trace.$m.log\" >&2; exit 1; }; [ -f \"$3.$m\" ] || { echo \"entry trace of $2 on $m wrote no $3.$m\" >&2; exit 1; }; done; cat \"$3.dmg\" \"$3.cgb\" | sort -u > \"$3.tmp\" && mv \"$3.tmp\" \"$3\" && rm -f \"$3.dmg\" \"$3.cgb\""
      sh $<TARGET_FILE:vesperhollow-testbench> ${image} ${output} ${run_dir}
    DEPENDS vesperhollow-testbench ${image}
    COMMENT "Entry trace of ${image}"
    VERBATIM)
endfunction()

# The program's translation covers every address that decodes, so code
# that no trace reaches (tables, computed jumps, bank switches) runs
# translated as well.
function(vesper_add_translated_program image)
  get_filename_component(stem "${image}" NAME_WE)
  set(target "vesperhollow-${stem}")
  if(TARGET ${target})
    message(WARNING "vesper_add_translated_program: ${target} exists already; ${image} skipped")
    return()
  endif()
  get_filename_component(image "${image}" ABSOLUTE)
  vesper_add_translation(translation_${stem} "${image}" COVERAGE full ${ARGN})
  add_executable(${target} ${CMAKE_SOURCE_DIR}/translated/program/translated_rom_main.cpp)
  target_link_libraries(${target} PRIVATE translation_${stem} vesper_system)
endfunction()

# After every folder is read, so the frontend's sources are known.
function(_vesper_extra_translated_programs)
  set(images ${EXTRA_TRANSLATED_ROMS})
  # The translation benchmark compares these with the testbench.
  foreach(image "${VESPER_ROM_DIR}/blargg/cpu_instrs/individual/01-special.gb"
                "${VESPER_ROM_DIR}/mooneye/acceptance/timer/tim00.gb")
    if(EXISTS "${image}")
      list(APPEND images "${image}")
    endif()
  endforeach()
  # The game benchmark and the game test run a real game where one is at
  # hand. Its full translation takes about 3 CPU-minutes in an optimised
  # build but 9 under the sanitizers, so sanitizer builds leave it out.
  if(NOT VESPER_SANITIZE AND EXISTS "${VESPER_ROM_DIR}/games/ucity/ucity.gbc")
    list(APPEND images "${VESPER_ROM_DIR}/games/ucity/ucity.gbc")
  endif()
  list(REMOVE_DUPLICATES images)
  foreach(image ${images})
    vesper_add_translated_program("${image}")
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _vesper_extra_translated_programs)
