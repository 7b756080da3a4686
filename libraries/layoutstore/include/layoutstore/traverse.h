// Walks over laid-out pages: the pages of a list, the container trees of a page, and the static objects of a
// container tree, a page or a page list, plus the walk over the objects that show one model object.
//
// A callback sets bit 0 of the caller's flags word to stop the walk; a non-zero result also stops it and is
// returned, except that the static-object walks pass over 1552 (an object being destroyed). The walks take
// no locks: their callers hold the page, or the read locks, while they walk.
#pragma once

#include <cstdint>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "layoutstore/pagestore.h"

struct Edr;
struct Edr_Object;

namespace edr_walk {
constexpr uint32_t kStop = 1;
constexpr long kObjectGoing = 1552;  // an object being destroyed: the static-object walks go on
constexpr long kNotFound = 19;
}  // namespace edr_walk

// The walk offset is (0, 0) on ordinary pages; pan-and-zoom pages pass their structure's offset.
typedef long (*Edr_Visual_StaticObjectFn)(Edr_Layout_StaticObject *object, void *user, Edr_Layout_Page *page,
                                          DisplayCont *container, int32_t offsetX, int32_t offsetY, uint32_t *flags);
typedef long (*Edr_Visual_ContainerFn)(DisplayCont *container, void *user, Edr_Layout_Page *page, uint32_t *flags);
typedef long (*Edr_Visual_PageFn)(Edr_Layout_Page *page, void *user, uint32_t *flags);

// The plain containers of the container's tree, depth first through group containers (views and soft masks
// are passed over); the starting container's siblings are not walked. 1 when the walk's stack cannot grow.
long Edr_Visual_traverseStaticContainerTree(Edr_Layout_Page *page, DisplayCont *container,
                                            Edr_Visual_ContainerFn callback, void *user, uint32_t *flags);
// Every static object of the container's tree, container by container in chain order.
long Edr_Visual_traverseStaticObjsInContainer(Edr_Layout_Page *page, DisplayCont *container,
                                              Edr_Visual_StaticObjectFn callback, void *user, uint32_t *flags);
// Every static object of the page (a pan-and-zoom page through its structure), and of this page and every
// later page.
long Edr_Visual_traverseStaticObjsInSinglePage(Edr_Layout_Page *page, Edr_Visual_StaticObjectFn callback, void *user,
                                               uint32_t *flags);
long Edr_Visual_traverseStaticObjsInPageList(Edr_Layout_Page *page, Edr_Visual_StaticObjectFn callback, void *user,
                                             uint32_t *flags);
// The container trees of the page's chain, and of this page and every later page.
long Edr_Visual_traverseContainersInSinglePage(Edr_Layout_Page *page, Edr_Visual_ContainerFn callback, void *user,
                                               uint32_t *flags);
long Edr_Visual_traverseContainersInPageList(Edr_Layout_Page *page, Edr_Visual_ContainerFn callback, void *user,
                                             uint32_t *flags);
// This page and every later page.
long Edr_Visual_traversePagesInPageList(Edr_Layout_Page *page, Edr_Visual_PageFn callback, void *user,
                                        uint32_t *flags);
// The document and every document shown through a view on its pages, and on theirs, each once, depth first:
// the callback gets each with the nesting depth (0 for the document itself). The caller holds the
// document's read locks; each nested document is walked under its own.
typedef long (*Edr_Layout_DocFn)(Edr *document, void *user, int32_t depth, uint32_t *flags);
long Edr_Layout_traverseDocs(Edr *document, Edr_Layout_DocFn callback, void *user, uint32_t *flags);
// Every static object of every page of the document and of its nested documents; the caller holds the
// document's read locks, each nested document is walked under its own. With pageFrom -1 every page of the
// document itself is walked, else its pages from that position on.
long Edr_Visual_traverseStaticObjsInDocFamily(Edr *document, Edr_Visual_StaticObjectFn callback, void *user,
                                              int32_t pageFrom, uint32_t *flags);
// Under the visual-data read lock, the static objects of the model object on the pages of its section, until
// the callback sets the stop flag (0); 16 for a missing argument, 19 when none was found or the walk ran out.
long Edr_Visual_apply(Edr *document, Edr_Object *object, Edr_Visual_StaticObjectFn callback, void *user);
// The index of the section's page whose containers hold an object standing for the model object, -1 when
// none does; the caller holds the tree and visual-data read locks.
long Edr_Visual_pageOfObject(Edr *document, int32_t section, Edr_Object *object, int32_t *page);
