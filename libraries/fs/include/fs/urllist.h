// Lists of remembered documents (visit history, bookmarks): entries with a URL, title, dates, thumbnail,
// category, document type and view state, kept in a remembered order, searched by several keys with private
// entries hidden on request, and saved to and loaded from an archive file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pal/list.h"

struct Url;
struct WenaxContext;

struct UrlListItem {
  Url *url;
  char16_t *title;       // may be NULL
  int64_t date;          // seconds since 1970
  int64_t lastVisited;   // seconds since 1970
  Url *thumbnailUrl;     // an image file owned by the entry, or NULL
  int32_t category;      // -1 for none
  int32_t documentType;  // the caller's document type code
  int32_t pageNum;
  int32_t zoom;  // 16.16
  int32_t xpos;
  int32_t ypos;
  int32_t width;
  int32_t height;
  int32_t flowMode;
  int32_t flags;        // UrlList_Flag_*
  int32_t visitCount;   // raised by UrlList_updateFrequency
  List_Item *listItem;  // the entry's own item in the entries list
};

struct UrlList {
  List *entries;
  uint32_t sortOrder;        // UrlList_Order_*, 8 at creation
  int32_t hidePrivate;       // 1: lookups pass over private entries
  uint32_t maxThumbnails;    // 0: the list stores no thumbnails
  char16_t **categoryNames;  // index = category number; slots may be NULL
  uint32_t categoryNameCount;
  uint32_t categoryLimit;  // "Vorlix_bookmarkMaxCategories"
  WenaxContext *context;
  int32_t archiveSizeLimit;  // 0 for none
  int32_t changed;
  // The only directory whose files the list deletes when it drops a thumbnail; NULL: it deletes none.
  char16_t *thumbnailDirectory;
};

// Sort orders, and insertion modes of UrlList_add besides the three below.
enum : uint32_t {
  UrlList_Order_Url = 2,
  UrlList_Order_Title = 4,
  UrlList_Order_Date = 8,
  UrlList_Order_Category = 16,
  UrlList_Order_DocumentType = 32,
  UrlList_Order_LastVisit = 64,
  UrlList_Order_Frequency = 128,
  UrlList_Order_Descending = 4096,
};
enum : uint32_t {
  UrlList_Add_First = 0,
  UrlList_Add_Last = 1,
  UrlList_Add_ListOrder = 8192,
};
constexpr int32_t UrlList_Flag_Private = 1;

// The archive's header words; the magic's bytes in the file spell "sLRU".
constexpr uint32_t UrlList_ArchiveMagic = 0x55524C73;
constexpr uint32_t UrlList_ArchiveVersion = 0x00010007;
constexpr long UrlList_Err_BadMagic = 17;
constexpr long UrlList_Err_BadVersion = 18;

constexpr uint32_t UrlList_DefaultCategoryLimit = 16;

// Comparisons of two entries (-1, 0 or 1), and match functions of a key and an entry (0 for a match, 2 to
// end a search).
typedef int32_t (*UrlList_CompareFn)(const void *a, const void *b);
typedef int32_t (*UrlList_MatchFn)(const void *key, const void *entry);

long UrlList_create(WenaxContext *ctx, UrlList **out, uint32_t poolCount, uint32_t poolGrowth,
                    int32_t archiveSizeLimit);
void UrlList_destroy(WenaxContext *ctx, UrlList **list, int unregister);
UrlListItem *UrlList_createUrlListItem(List_Item *item);
void UrlList_destroyUrlListItem(UrlListItem *entry);
// Takes ownership of url and title, also on failure.
UrlListItem *UrlList_add(UrlList *list, Url *url, char16_t *title, int64_t date, uint32_t mode);
long UrlList_remove(UrlList *list, UrlListItem **entry);
long UrlList_serialise(UrlList *list, const char16_t *path, int32_t read, WenaxContext *ctx);
// Copies the directory; NULL or empty: thumbnail files are never deleted.
long UrlList_setThumbnailDirectory(UrlList *list, const char16_t *directory);

const Url *UrlList_getUrl(const UrlListItem *entry);
const char16_t *UrlList_getTitle(const UrlListItem *entry);
int64_t UrlList_getDate(const UrlListItem *entry);
int64_t UrlList_getLastVisited(const UrlListItem *entry);
const Url *UrlList_getThumbnailUrl(const UrlListItem *entry);
int32_t UrlList_getCategory(const UrlListItem *entry);
int32_t UrlList_getDocumentType(const UrlListItem *entry);
int32_t UrlList_getPageNum(const UrlListItem *entry);
int32_t UrlList_getZoom(const UrlListItem *entry);
int32_t UrlList_getXpos(const UrlListItem *entry);
int32_t UrlList_getYpos(const UrlListItem *entry);
int32_t UrlList_getWidth(const UrlListItem *entry);
int32_t UrlList_getHeight(const UrlListItem *entry);
int32_t UrlList_getFlowMode(const UrlListItem *entry);
int32_t UrlList_getFlags(const UrlListItem *entry);
int32_t UrlList_getFrequency(const UrlListItem *entry);

// The old value goes to *old when given, else it is freed.
long UrlList_setUrl(UrlList *list, UrlListItem *entry, Url *url, Url **old);
long UrlList_setTitle(UrlList *list, UrlListItem *entry, char16_t *title, char16_t **old);
long UrlList_setThumbnailUrl(UrlList *list, UrlListItem *entry, Url *url, Url **old);
long UrlList_setDate(UrlList *list, UrlListItem *entry, int64_t date);
long UrlList_setCategory(UrlList *list, UrlListItem *entry, int32_t category);
long UrlList_setDocumentType(UrlList *list, UrlListItem *entry, int32_t type);
long UrlList_setPageNum(UrlList *list, UrlListItem *entry, int32_t value);
long UrlList_setZoom(UrlList *list, UrlListItem *entry, int32_t value);
long UrlList_setXpos(UrlList *list, UrlListItem *entry, int32_t value);
long UrlList_setYpos(UrlList *list, UrlListItem *entry, int32_t value);
long UrlList_setWidth(UrlList *list, UrlListItem *entry, int32_t value);
long UrlList_setHeight(UrlList *list, UrlListItem *entry, int32_t value);
long UrlList_setFlowMode(UrlList *list, UrlListItem *entry, int32_t value);
long UrlList_setFlags(UrlList *list, UrlListItem *entry, int set, int32_t bits);

long UrlList_sortByUrl(UrlList *list, int descending);
long UrlList_sortByTitle(UrlList *list, int descending);
long UrlList_sortByDate(UrlList *list, int descending);
long UrlList_sortByLastVisit(UrlList *list, int descending);
long UrlList_sortByCategory(UrlList *list, int descending);
long UrlList_sortByDocumentType(UrlList *list, int descending);
long UrlList_sortByFrequency(UrlList *list, int descending);

int32_t UrlList_urlComparisonFn(const void *a, const void *b);
int32_t UrlList_titleComparisonFn(const void *a, const void *b);
int32_t UrlList_dateComparisonFn(const void *a, const void *b);
int32_t UrlList_categoryComparisonFn(const void *a, const void *b);
int32_t UrlList_documentTypeComparisonFn(const void *a, const void *b);
int32_t UrlList_lastVisitComparisonFn(const void *a, const void *b);
int32_t UrlList_frequencyComparisonFn(const void *a, const void *b);

UrlListItem *UrlList_find(UrlList *list, const void *key, UrlList_MatchFn match, const UrlListItem *startAfter);
UrlListItem *UrlList_findByTitle(UrlList *list, const char16_t *title, const UrlListItem *startAfter);
UrlListItem *UrlList_findByUrl(UrlList *list, const Url *url, uint32_t segments, const UrlListItem *startAfter);
UrlListItem *UrlList_findByDate(UrlList *list, int64_t earliest, int64_t latest, const UrlListItem *startAfter);
UrlListItem *UrlList_findByCategory(UrlList *list, int32_t category, const UrlListItem *startAfter);
UrlListItem *UrlList_findByDocumentType(UrlList *list, int32_t type, const UrlListItem *startAfter);
long UrlList_enumerate(UrlList *list, List_EnumerateFn fn, void *userData, const UrlListItem *startAfter);
UrlListItem *UrlList_getNext(UrlList *list, const UrlListItem *entry);
UrlListItem *UrlList_getByIndex(UrlList *list, int32_t index);
int32_t UrlList_getIndexOfItem(UrlList *list, const UrlListItem *entry);
uint32_t UrlList_getSize(const UrlList *list);
int UrlList_isLastItem(const UrlList *list, const UrlListItem *entry);
// where: 2 before the reference, 3 after it.
long UrlList_move(UrlList *list, UrlListItem *entry, UrlListItem *reference, int where);
UrlListItem *UrlList_getOldestItem(UrlList *list);
UrlListItem *UrlList_getNewestItem(UrlList *list);

long UrlList_setMaxThumbnails(UrlList *list, uint32_t maximum);
int UrlList_getStoreThumbnails(const UrlList *list);
int UrlList_lockSecret(UrlList *list);
int UrlList_unlockSecret(UrlList *list);
int UrlList_updateFrequency(UrlList *list, const Url *url);

const char16_t *UrlList_getCategoryName(const UrlList *list, int32_t index);
char16_t **UrlList_getAllCategoryNames(const UrlList *list, uint32_t *count);
// Takes ownership of name, also on failure.
long UrlList_setCategoryName(UrlList *list, int32_t index, char16_t *name, char16_t **old);

// A new list of copies of the matching entries, sorted with sort when given and cut to maximum entries;
// *out is set also after a failure, and the caller destroys it.
long UrlList_findMultiple(WenaxContext *ctx, UrlList *list, const void *key, UrlList **out, UrlList_MatchFn match,
                          UrlList_CompareFn sort, uint32_t maximum);
long UrlList_findMultipleSortByUrl(WenaxContext *ctx, UrlList *list, const void *key, UrlList **out,
                                   UrlList_MatchFn match, uint32_t maximum);
// Match function for typed URL text (a UTF-16 string as key).
int32_t UrlList_autocompleteSearchFunction(const void *typed, const void *entry);
