# The sources of tallyvane_config, relative to this folder; a file that is in no list stops the build.
set(tallyvane_config_sources
  app_config.h
  command_line.h
  command_line.cpp
  free_space.h
  free_space.cpp
  logging.h
  logging.cpp
  paths.h
  paths.cpp
  rotating_file_sink.h
  rotating_file_sink.cpp)
