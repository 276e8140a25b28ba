#pragma once

#include "fake_context.h"

#include <httplib.h>

namespace tallyvane::fake {

// OpenAI Responses API look-alike: POST /v1/responses. Checks the Bearer key and the strict
// json_schema format like the service does, answers a connection test with status "ok" and an
// insights request with six sections written from the payload in its input.
void register_openai_routes(httplib::Server& server, FakeContext& context);

}  // namespace tallyvane::fake
