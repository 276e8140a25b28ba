# The sources of tallyvane_utils, relative to this folder; a file that is in no list stops the build.
set(tallyvane_utils_sources
  clock.h
  constants.h
  currency_codes.h
  currency_codes.cpp
  decimal.h
  decimal.cpp
  json_nesting.h
  market_codes.h
  payload_json.h
  payload_json.cpp
  text.h
  ui_thread.h
  ui_thread.cpp)
