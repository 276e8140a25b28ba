# The sources of tallyvane_services, relative to this folder; a file that is in no list stops the build.
set(tallyvane_services_sources
  ai_insights_service.h
  ai_insights_service.cpp
  app_context.h
  app_context.cpp
  history_service.h
  history_service.cpp
  local_fallback_ai_insights_provider.h
  local_fallback_ai_insights_provider.cpp
  market_inputs_gathering.h
  market_inputs_gathering.cpp
  settings_service.h
  settings_service.cpp
  stored_daily_history.h
  stored_daily_history.cpp
  target_allocation_service.h
  target_allocation_service.cpp)
