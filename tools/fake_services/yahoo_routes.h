#pragma once

#include "fake_context.h"
#include "market_model.h"

#include <httplib.h>

namespace tallyvane::fake {

// Yahoo Finance look-alike: "/" (session cookie), /v1/test/getcrumb, /v8/finance/chart/{symbol},
// /v10/finance/quoteSummary/{symbol} and /v7/finance/quote.
void register_yahoo_routes(httplib::Server& server, FakeContext& context, const MarketModel& model);

}  // namespace tallyvane::fake
