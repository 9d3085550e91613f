# Translations of cartridge images and the programs built from them.
#
#   vesper_add_translation(<name> <image> [SEEDS <entry trace>...])
#     an OBJECT library <name> of the generated sources for <image>
#   vesper_add_translated_program(<image> [SEEDS ...])
#     build/bin/vesperhollow-<file stem>, which accepts only <image>
#
# EXTRA_TRANSLATED_ROMS: a list of image paths, one program each.
set(EXTRA_TRANSLATED_ROMS "" CACHE STRING "Cartridge images to build translated programs for (list)")

# Generated code relies on sibling calls for constant host stack depth, so it
# is optimised in every build type. Sanitizer instrumentation keeps frames
# alive across calls and would turn the tail calls into real calls, so the
# generated sources are left uninstrumented; the helpers they call are not.
set(VESPER_TRANSLATION_FLAGS -O2 -foptimize-sibling-calls -fno-sanitize=all -fno-stack-protector)

function(vesper_add_translation name image)
  # PARTS: the number of generated source files, for images made by the
  # build itself (their size is not known when CMake runs).
  cmake_parse_arguments(T "" "PARTS" "SEEDS" ${ARGN})
  get_filename_component(image "${image}" ABSOLUTE)
  if(T_PARTS)
    set(parts ${T_PARTS})
  else()
    if(NOT EXISTS "${image}")
      message(FATAL_ERROR "vesper_add_translation: no image ${image}")
    endif()
    file(SIZE "${image}" size)
    # About 64 KiB of image per source file keeps each compile small and lets
    # a 2 MiB image build in parallel.
    math(EXPR parts "${size} / 65536")
  endif()
  if(parts LESS 1)
    set(parts 1)
  elseif(parts GREATER 32)
    set(parts 32)
  endif()
  set(dir "${CMAKE_BINARY_DIR}/translations/${name}")
  set(outputs "${dir}/decls.h" "${dir}/dispatch.cpp" "${dir}/image.cpp")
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
    COMMAND vesper-translate --image "${image}" --out "${dir}" --parts ${parts} ${seed_args}
    DEPENDS vesper-translate "${image}" ${seed_deps}
    COMMENT "Translating ${image}"
    VERBATIM)
  add_library(${name} OBJECT ${outputs})
  target_include_directories(${name} PRIVATE "${dir}")
  target_link_libraries(${name} PUBLIC vesper_system)
  target_compile_options(${name} PRIVATE ${VESPER_TRANSLATION_FLAGS})
endfunction()

function(vesper_add_translated_program image)
  get_filename_component(stem "${image}" NAME_WE)
  set(target "vesperhollow-${stem}")
  if(TARGET ${target})
    message(WARNING "vesper_add_translated_program: ${target} exists already; ${image} skipped")
    return()
  endif()
  vesper_add_translation(translation_${stem} "${image}" ${ARGN})
  add_executable(${target} ${CMAKE_SOURCE_DIR}/translated/program/translated_rom_main.cpp)
  target_link_libraries(${target} PRIVATE translation_${stem} vesper_system)
endfunction()

# After every folder is read, so the frontend's sources are known.
function(_vesper_extra_translated_programs)
  foreach(image ${EXTRA_TRANSLATED_ROMS})
    vesper_add_translated_program("${image}")
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _vesper_extra_translated_programs)
