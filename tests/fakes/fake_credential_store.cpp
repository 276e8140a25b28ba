/*
 * Keeps one key in memory and bumps the matching counter before the scripted failure check, so
 * refused calls count too and leave the stored key unchanged; an unavailable store takes
 * precedence over a failure text.
 */
#include "fakes/fake_credential_store.h"

namespace tallyvane {

void FakeCredentialStore::fail_if_scripted() {
  if (!available) {
    throw CredentialStoreUnavailableError(
        "No credential store is available to keep the OpenAI API key (fake: no secret service).");
  }
  if (failure_text) {
    throw StorageError(failure_text->toStdString());
  }
}

std::optional<QString> FakeCredentialStore::read_api_key() {
  ++read_count;
  fail_if_scripted();
  return stored_key;
}

void FakeCredentialStore::write_api_key(const QString& api_key) {
  ++write_count;
  fail_if_scripted();
  stored_key = api_key;
}

void FakeCredentialStore::delete_api_key() {
  ++delete_count;
  fail_if_scripted();
  stored_key.reset();
}

}  // namespace tallyvane
