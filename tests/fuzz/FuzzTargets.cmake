# The fuzz targets: one list for the libFuzzer builds (fuzz/CMakeLists.txt) and for
# the replay tests (tests/CMakeLists.txt), so a target that stops compiling or
# linking fails the ordinary build. Each target is tests/fuzz/<name>.cpp, links the
# core libraries (through the view rules, which hold the drag and update-feed
# readers) and starts from the seeds in tests/fuzz/corpus/<name>/ unless listed below.
set(NALVO_FUZZ_TARGETS
  fuzz_payload fuzz_header_words fuzz_references fuzz_trackers fuzz_plain_text fuzz_message_source
  fuzz_mime_builder fuzz_icalendar fuzz_settings_import fuzz_stored_lists fuzz_editor_import
  fuzz_message_links fuzz_drag_payload fuzz_update_feed fuzz_vcard fuzz_pictures)

# Seeds read from the mail corpus instead of a folder of their own.
set(NALVO_FUZZ_SEEDS_fuzz_payload ${PROJECT_SOURCE_DIR}/tests/data/corpus/eml ${PROJECT_SOURCE_DIR}/tests/gmail/fixtures)
set(NALVO_FUZZ_SEEDS_fuzz_header_words ${PROJECT_SOURCE_DIR}/tests/data/corpus/eml)
set(NALVO_FUZZ_SEEDS_fuzz_vcard ${PROJECT_SOURCE_DIR}/tests/people/data/contacts)
# Test code a target reads its results back with.
set(NALVO_FUZZ_SOURCES_fuzz_mime_builder ${PROJECT_SOURCE_DIR}/tests/compose/RawMIMEParts.cpp)

function(nalvo_fuzz_seeds name out)
  if(DEFINED NALVO_FUZZ_SEEDS_${name})
    set(${out} ${NALVO_FUZZ_SEEDS_${name}} PARENT_SCOPE)
  else()
    set(${out} ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name} PARENT_SCOPE)
  endif()
endfunction()

# One executable of a fuzz target; ARGN: further sources (the replay driver).
function(nalvo_fuzz_executable target name)
  add_executable(${target} ${PROJECT_SOURCE_DIR}/tests/fuzz/${name}.cpp ${NALVO_FUZZ_SOURCES_${name}} ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${target} PRIVATE ${NALVO_WARNINGS})
  target_link_libraries(${target} PRIVATE nalvo_viewrules)
endfunction()
