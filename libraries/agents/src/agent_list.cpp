// The agent list, agent registration and the choice of an agent for a file.
#include "agents/agent_list.h"

#include <cstring>

#include "fs/file.h"
#include "fs/filetype.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "properties/properties.h"
#include "url/url.h"

namespace {

constexpr int32_t kStatusResetContent = 205;

// Errors of an agent's evaluation that end the choice; any other one passes over that agent only.
long endingError(long err) {
  // The shutdown test runs after any failed evaluation, so an ordinary error such as 7 also comes
  // back as 51 once the thread was asked to stop.
  if (err == AgentList_Err_StopRequested || Pal_Thread_testShutdown() != 0) return AgentList_Err_StopRequested;
  if (err == AgentList_Err_NoMemory) return AgentList_Err_NoMemory;
  return 0;
}

// True when the file holds nothing: its size is 0 and a read of one byte yields nothing. The window is
// given back untouched, so the position does not move.
bool isEmpty(File *file) {
  // Starts at 1 so that a size which was never filled in cannot pass for an empty file. A failed
  // query or read also counts as not empty.
  uint64_t size = 1;
  if (File_getInfo(file, File_Info_Size, &size) != 0 || size != 0) return false;
  const uint8_t *window = nullptr;
  size_t got = 0;
  // A reported size of 0 is not taken as proof: one byte is requested, and if it arrives the file
  // has content after all.
  if (File_read(file, 1, &window, &got) != 0) return false;
  File_readDone(file, 0);
  return got == 0;
}

bool isAboutUrl(File *file) {
  // A file without a URL is not an about page, so it gets none of the exceptions made for those.
  const Url *url = nullptr;
  return File_getUrl(file, &url) == 0 && url != nullptr && Url_getScheme(url) == Url_Scheme_About;
}

// Every agent scores the MIME type; the first with the highest score wins and 100 ends the walk.
long walkMimeType(WenaxContext *ctx, const char16_t *mime, int32_t *bestScore, DocumentAgent **bestAgent) {
  *bestScore = 0;
  *bestAgent = nullptr;
  // Registration order decides ties because only a strictly higher score replaces the best: scores
  // 60, 80, 80 choose the second agent. On an ending error the outputs hold the best so far, so
  // the return value must be looked at first.
  for (AgentList_Node *node = ctx->agentList->head; node != nullptr; node = node->next) {
    int32_t score = 0;
    long err = node->agent.evaluateMimeType(ctx, &node->agent, mime, &score);
    if (err != 0) {
      long ending = endingError(err);
      if (ending != 0) return ending;
      continue;
    }
    if (score > *bestScore) {
      *bestScore = score;
      *bestAgent = &node->agent;
    }
    if (*bestScore >= AgentList_CertainScore) break;
  }
  return 0;
}

void doNothing(Wenax_AgentLoadData *) {}

// A flat copy that takes over the function pointers, data1 and data2 as they are. A record whose
// finalise releases something reached through them needs its own copy function, or both records
// would release the same thing.
Wenax_AgentLoadData *copyLoadData(const Wenax_AgentLoadData *data) {
  auto *copy = static_cast<Wenax_AgentLoadData *>(Pal_Mem_malloc(sizeof(Wenax_AgentLoadData)));
  if (copy != nullptr) std::memcpy(copy, data, sizeof(*copy));
  return copy;
}

}  // namespace

long AgentList_initialise(WenaxContext *ctx, AgentList **list) {
  *list = nullptr;
  // Zero-filled memory makes head and tail NULL, which is the empty list that the append in
  // AgentList_initialiseAgent expects.
  auto *l = static_cast<AgentList *>(Pal_Mem_calloc(1, sizeof(AgentList)));
  if (l == nullptr) return AgentList_Err_NoMemory;
  long err = Pal_Thread_mutexInit(ctx, &l->mutex);
  if (err != 0) {
    Pal_Mem_free(l);
    return err;
  }
  *list = l;
  return 0;
}

long AgentList_initialiseAgent(WenaxContext *ctx, DocumentAgent_InitialiseFn initialise) {
  if (ctx == nullptr || ctx->agentList == nullptr || initialise == nullptr) return AgentList_Err_MissingSlot;
  // Zero-filled, so a slot the agent does not set reads as NULL in the checks below.
  DocumentAgent record{};
  long err = initialise(ctx, &record);
  if (err == 0 && (record.evaluateMimeType == nullptr || record.evaluateContent == nullptr ||
                   record.translate == nullptr || record.finalise == nullptr))
    err = AgentList_Err_MissingSlot;
  AgentList_Node *node = nullptr;
  if (err == 0) {
    // The node is made before the mutex is taken, which leaves just the linking inside the lock.
    node = static_cast<AgentList_Node *>(Pal_Mem_calloc(1, sizeof(AgentList_Node)));
    if (node == nullptr) err = AgentList_Err_NoMemory;
  }
  if (err == 0) {
    // From here on the agent is known by the node's address, not the record's. An initialise
    // function must therefore not keep the pointer it was given, since the record ends with this
    // call.
    node->agent = record;
    AgentList *list = ctx->agentList;
    pal::MutexGuard guard(&list->mutex);
    if (guard.locked()) {
      if (list->tail != nullptr) {
        list->tail->next = node;
      } else {
        list->head = node;
      }
      list->tail = node;
      // The node now owns the agent's private data, so success leaves without the finalise call at
      // the end. AgentList_finalise makes that call later.
      return 0;
    }
    err = guard.error();
    Pal_Mem_free(node);
  }
  // Every failure after initialise was called ends here, its own errors included. An initialise
  // that sets finalise and then fails must leave private data that finalise can handle.
  if (record.finalise != nullptr) record.finalise(ctx, &record);
  return err;
}

void AgentList_finalise(WenaxContext *ctx, AgentList *list) {
  if (list == nullptr) return;
  for (AgentList_Node *node = list->head; node != nullptr;) {
    // Read before the node is freed, because the link lies inside it.
    AgentList_Node *next = node->next;
    if (node->agent.finalise != nullptr) node->agent.finalise(ctx, &node->agent);
    Pal_Mem_free(node);
    node = next;
  }
  // The walk above takes no lock and the mutex goes away here, so no other thread may still be
  // using the list or an agent from it.
  Pal_Thread_doMutexDestroy(&list->mutex);
  if (ctx != nullptr && ctx->agentList == list) ctx->agentList = nullptr;
  Pal_Mem_free(list);
}

long AgentList_evaluateContentOnly(WenaxContext *ctx, File *file, int32_t *score, int32_t *fileType,
                                   DocumentAgent **agent) {
  *score = 0;
  *fileType = 0;
  *agent = nullptr;
  if (ctx == nullptr || file == nullptr) return AgentList_Err_MissingSlot;
  int32_t status = 0;
  long err = File_getInfo(file, File_Info_Status, &status);
  // A file that does not know a status is accepted and goes on to the agents; any other query
  // failure ends the choice.
  if (err != 0 && err != File_Err_UnknownInfo) return err;
  // Tested before the property, so an empty 205 answer gives its own error even where empty files
  // are allowed.
  if (err == 0 && status == kStatusResetContent && isEmpty(file)) return AgentList_Err_Empty205;
  if (Pal_Properties_getInt(ctx, ctx->properties, AgentList_AllowEmptyFilesKey, 1) == 0 && isEmpty(file) &&
      !isAboutUrl(file))
    return AgentList_Err_EmptyFile;
  if (ctx->agentList == nullptr) return 0;
  int32_t bestScore = 0, bestType = 0;
  DocumentAgent *best = nullptr;
  for (AgentList_Node *node = ctx->agentList->head; node != nullptr; node = node->next) {
    // An agent that stays out of content scoring can still be chosen later by MIME type or
    // extension.
    if (node->agent.evaluatesContent != 1) continue;
    int32_t s = 0, t = 0;
    err = node->agent.evaluateContent(ctx, &node->agent, file, &s, &t);
    if (err != 0) {
      long ending = endingError(err);
      if (ending != 0) return ending;
      continue;
    }
    // Score, type and agent change together, so the reported type comes from the agent that won. A
    // score of 0 never wins.
    if (s > bestScore) {
      bestScore = s;
      bestType = t;
      best = &node->agent;
    }
    if (bestScore >= AgentList_CertainScore) break;
  }
  *score = bestScore;
  *fileType = bestType;
  *agent = best;
  return 0;
}

long AgentList_evaluateContentAndExt(WenaxContext *ctx, File *file, const char16_t **mimeType, DocumentAgent **agent) {
  *mimeType = nullptr;
  *agent = nullptr;
  int32_t score = 0, type = 0;
  DocumentAgent *chosen = nullptr;
  long err = AgentList_evaluateContentOnly(ctx, file, &score, &type, &chosen);
  if (err != 0) return err;
  // The engine's own "about" pages, the blank one empty, go by the MIME type they are served with; any other
  // file that no agent recognises is no document.
  if (chosen == nullptr && !isAboutUrl(file)) return AgentList_Err_NoAgent;
  // Each later stage must score strictly more than this to take over, so content wins a tie with
  // the MIME type, and both win one with the extension. With content 40, MIME 60 and extension 60,
  // the MIME agent is kept.
  int32_t toBeat = score;
  if (toBeat < AgentList_CertainScore) {
    const char16_t *mime = nullptr;
    err = File_getInfo(file, File_Info_MimeType, &mime);
    if (err != 0) return err;
    if (mime != nullptr) {
      int32_t mimeScore = 0;
      DocumentAgent *mimeAgent = nullptr;
      err = walkMimeType(ctx, mime, &mimeScore, &mimeAgent);
      if (err != 0) return err;
      if (mimeScore > toBeat) {
        chosen = mimeAgent;
        // The type follows the stage that won, so the MIME type handed out at the end matches the
        // chosen agent and not the earlier content guess.
        type = File_getTypeFromMimeString(mime, ustrlen(mime));
        toBeat = mimeScore;
      }
    }
  }
  // Skipped when the content or the MIME type was already certain with 100.
  if (toBeat < AgentList_CertainScore) {
    char16_t *name = nullptr;
    err = File_getInfo(file, File_Info_DetectionName, &name);
    if (err != 0) return err;
    const char16_t *extMime = nullptr;
    int32_t extType = File_getTypeFromFileExtension(name, &extMime);
    // The name belongs to this function after the query and is not needed past the lookup. The
    // MIME string from the lookup is used further on.
    Pal_Mem_free(name);
    // When the extension leads to no known type, the file itself is asked for one.
    if (extMime == nullptr || extType == File_Type_Unknown) extType = File_getTypeFromFile(file, &extMime);
    if (extMime != nullptr) {
      int32_t extScore = 0;
      DocumentAgent *extAgent = nullptr;
      err = walkMimeType(ctx, extMime, &extScore, &extAgent);
      if (err != 0) return err;
      // This is the last stage, so the score to beat needs no update here.
      if (extScore > toBeat) {
        chosen = extAgent;
        type = extType;
      }
    }
  }
  // Reached without an agent only by an about page that neither its MIME type nor its extension
  // could place.
  if (chosen == nullptr) return AgentList_Err_NoAgent;
  File_getMimeStringFromType(type, mimeType);
  *agent = chosen;
  return 0;
}

long AgentList_evaluateMimeTypeOnly(WenaxContext *ctx, const char16_t *mimeType, int32_t *score, DocumentAgent **agent) {
  *score = 0;
  *agent = nullptr;
  if (ctx == nullptr || mimeType == nullptr) return AgentList_Err_MissingSlot;
  // The walk reads the list head unchecked, so a context without a list is answered here as if no
  // agent had scored.
  if (ctx->agentList == nullptr) return 0;
  return walkMimeType(ctx, mimeType, score, agent);
}

Wenax_AgentLoadData *Wenax_AgentLoadData_create(void) {
  auto *data = static_cast<Wenax_AgentLoadData *>(Pal_Mem_calloc(1, sizeof(Wenax_AgentLoadData)));
  if (data == nullptr) return nullptr;
  // Both functions are set from the start, so the record can be copied and destroyed before its
  // owner installs others.
  data->finalise = doNothing;
  data->copy = copyLoadData;
  return data;
}

void Wenax_AgentLoadData_destroy(Wenax_AgentLoadData **data) {
  if (data == nullptr || *data == nullptr) return;
  // Runs while the record is still whole, so it can read the data fields to release what they
  // refer to.
  if ((*data)->finalise != nullptr) (*data)->finalise(*data);
  Pal_Mem_free(*data);
  *data = nullptr;
}
