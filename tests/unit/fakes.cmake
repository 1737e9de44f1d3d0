# The fakes of the native tests: the platform seam, the vendor library's key
# table (a core plus one file per family), the SKF library, the browser; for
# the unit tests and the fuzzers alike.
set(TARVEL_UNIT_FAKES
  fake_browser.cpp
  fake_key_drive.cpp
  fake_key_table.cpp
  fake_key_table_container.cpp
  fake_key_table_device.cpp
  fake_key_table_key_file.cpp
  fake_key_table_pin.cpp
  fake_key_table_rsa.cpp
  fake_platform.cpp
  fake_skf_library.cpp
  fake_skf_loader.cpp
  fake_ssl_cache.cpp
  fake_system_store.cpp
  fake_text_convert.cpp)
list(TRANSFORM TARVEL_UNIT_FAKES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
