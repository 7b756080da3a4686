// The format agents: the record each input format fills at start-up (its MIME and content tests, its
// translation and its lifecycle), registered in this order, which decides ties: Veviduze, Html, MSWord,
// Excel, Ppt, Txt, Wmf, Image, Hangul, Hwpx, Ooxml, Csv, DrawFile, Xml.
#pragma once

#include <cstddef>
#include <cstdint>

#include "agents/agent_list.h"

struct WenaxContext;
struct Edr;
struct Edr_Object;

// What the translate operation of an agent answers while its importer is not part of the engine.
constexpr long kDocAgentFormatNotAvailable = AgentList_Err_FormatNotAvailable;

long DA_Veviduze_initialise(WenaxContext *ctx, DocumentAgent *agent);
long DA_Html_initialise(WenaxContext *ctx, DocumentAgent *agent);
// The element's content as markup or as text; a new string for the caller.
long DA_Html_getInnerHtml(WenaxContext *ctx, DocumentAgent *agent, Edr *document, Edr_Object *group, char16_t **out);
long DA_Html_getInnerText(WenaxContext *ctx, DocumentAgent *agent, Edr *document, Edr_Object *group, char16_t **out);
long MSWord_initialise(WenaxContext *ctx, DocumentAgent *agent);
long DA_Excel_initialise(WenaxContext *ctx, DocumentAgent *agent);
long DA_Ppt_initialise(WenaxContext *ctx, DocumentAgent *agent);
long DA_Txt_initialise(WenaxContext *ctx, DocumentAgent *agent);
long DA_Wmf_initialise(WenaxContext *ctx, DocumentAgent *agent);
long DA_Image_initialise(WenaxContext *ctx, DocumentAgent *agent);
long DA_Hangul_initialise(WenaxContext *ctx, DocumentAgent *agent);
long DA_Hwpx_initialise(WenaxContext *ctx, DocumentAgent *agent);
long DA_Ooxml_initialise(WenaxContext *ctx, DocumentAgent *agent);
long DA_Csv_initialise(WenaxContext *ctx, DocumentAgent *agent);
long DA_DrawFile_initialise(WenaxContext *ctx, DocumentAgent *agent);
long DA_Xml_initialise(WenaxContext *ctx, DocumentAgent *agent);

// The mail-composition agent's setInnerHtml: the HTML agent's, called with the HTML agent's private data in
// the record's private slot for the length of the call; 8 while the HTML agent has none.
long DA_Veviduze_setInnerHtml(WenaxContext *ctx, DocumentAgent *agent, Edr *document, Edr_Object *group,
                              const char16_t *text, int32_t length);

// The image agent's translation: one section and page per image of the picture file, the first section styled
// "screensize" (a width of one unit, a white background and the load data's margins), the first image decoded
// as far as the document needs it (its first frame, or its first loop of an animation with `waitAnim`) and
// set upright. The file is closed on every path; objects inserted before a failure stay.
struct Wenax_AgentLoadData;
struct File;
long DA_Image_process(WenaxContext *ctx, int32_t waitAnim, File *file, Edr *document, Edr_Object *parent,
                      Wenax_AgentLoadData *loadData);

// The XML agent's translation: the whole file into a DOM, then the Word 2003 XML reader or the default
// reader with style sheets; the file is closed on every path.
struct Wenax_AgentLoadData;
struct File;
long DA_Xml_translate(WenaxContext *ctx, DocumentAgent *agent, Wenax_AgentLoadData *loadData, File *file, Edr *document,
                      Edr_Object *parent);

// The plain-text agent: "text/plain" and text-like content; translate sets the document classes 4 and 16,
// imports the file and adds 1 and 8; translatePage builds one page of an on-demand load (8 for a section that
// is no page of it, 16 without a document) and finaliseContext ends the importer's context.
long DA_Txt_evaluateMimeType(WenaxContext *ctx, DocumentAgent *agent, const char16_t *mimeType, int32_t *score);
long DA_Txt_evaluateContent(WenaxContext *ctx, DocumentAgent *agent, File *file, int32_t *score, int32_t *fileType);
// The CSV agent's translation: the CSV import, then the file closed; the import's error, else the close's.
long DA_Csv_translate(WenaxContext *ctx, DocumentAgent *agent, Wenax_AgentLoadData *options, File *file, Edr *document,
                      Edr_Object *parent);
long DA_Txt_translate(WenaxContext *ctx, DocumentAgent *agent, Wenax_AgentLoadData *options, File *file, Edr *document,
                      Edr_Object *root);
long DA_Txt_translatePage(Edr *document, Edr_Object *section);
long DA_Txt_finaliseContext(Edr *document);
long DA_Txt_finalise(WenaxContext *ctx, DocumentAgent *agent);

// Page-on-demand operations of the Excel and PowerPoint agents. The Excel agent builds no pages later (0);
// both clean-ups clear the document's agent context.
long DA_Excel_translatePage(Edr *document, Edr_Object *section);
long DA_Excel_onDemandCleanup(Edr *document);
long DA_Ppt_translatePage(Edr *document, Edr_Object *section);
long DA_Ppt_onDemandCleanup(Edr *document);

// Shared sniffers: 0, 20 or 50 for how much the bytes look like text; 1 for a PDF signature.
int32_t DA_Common_isTextData(WenaxContext *ctx, const uint8_t *bytes, size_t count);
int DA_Common_isPdfData(void *ignored, const uint8_t *bytes, size_t count);
// Whether a standard metafile header stands at byte 16 (after a 16-byte prefix); the file length is 0 when
// unknown.
int isStandardWMFHeader(const uint8_t *header, uint64_t fileLength);
