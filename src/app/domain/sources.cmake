# The sources of tallyvane_domain, relative to this folder; a file that is in no list stops the build.
set(tallyvane_domain_sources
  allocation.h
  allocation.cpp
  exposure.h
  exposure.cpp
  ledger.h
  ledger.cpp
  market_inputs.h
  market_records.h
  positions.h
  positions.cpp
  splits.h
  splits.cpp
  transaction.h
  transaction.cpp
  transaction_rules.h
  transaction_rules.cpp)
