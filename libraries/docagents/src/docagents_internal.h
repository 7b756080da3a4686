// Helpers shared by the agents of this library.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "agents/agent_list.h"

struct File;

namespace docagents {

// Fills the slots every agent has: its two tests, a translate that closes the file and answers that the
// format is not available, a finalise that does nothing, and the content-scoring flag.
void fillAgent(DocumentAgent *agent, DocumentAgent_EvaluateMimeTypeFn mime, DocumentAgent_EvaluateContentFn content);

// Whether the MIME type equals one of the names, ignoring case; NULL never does.
bool mimeIsOneOf(const char16_t *mime, std::initializer_list<const char *> names);

// Whether the file is a compound file holding an "EncryptionInfo" stream, the container of an encrypted
// package; errors of opening the compound file are returned. The file must be at its start and is left
// wherever the compound-file reader leaves it.
long isEncryptedPackage(File *file, int *encrypted);

}  // namespace docagents
