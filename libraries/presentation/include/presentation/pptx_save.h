// The PPTX save: kept XML parts read into tag-id node trees and printed back with their untouched stretches
// copied from the source bytes, the one-slide writer the package save calls, and the save's error codes.
#pragma once

#include <cstdint>

struct ArrayListPtr;
struct Edr;
struct Edr_Object;
struct NodeMngr_Node;
struct Ooxml_Context;
struct Opc;
struct Ppml_List;
struct XMLParserData;

// The XML parser refused a part and the node-tree handlers reported nothing of their own.
constexpr long Ppml_Err_XmlParse = 0x8102;
// A malformed source range, a tag id without a name, no package context or part list, or a slide group
// without its private data.
constexpr long Ppml_Err_SaveState = 0x8104;
// A kept part lacks what the save must change (a root, a slide list, a custom show's list, a relationship),
// or a node could not be inserted.
constexpr long Ppml_Err_PartStructure = 0x810A;
// A slide holds a shape that has no source element of its own to be written from (one made, pasted or
// converted by editing): the save refuses rather than leave it out.
constexpr long Ppml_Err_ShapeNotWritable = 0x810B;

// The attribute whose non-empty value is a node's whole XML text, printed in place of the node.
constexpr const char *Ppml_Save_Xml_verbatimName = "WenaxXML";

// Parses the part of the context's source package into a fresh tree in data, source ranges recorded. A
// source element's own "Vorlix:srcRef" and "WenaxXML" attributes are dropped: only the parse may set them.
// 16 for a missing argument, 1 out of memory, the package's error, 0x8102 for XML the parser refused, else
// the handlers' error. The caller releases data with XmlParser_destroyXMLParserData, also after a failure.
long Ppml_Save_Xml_parsePart(const char16_t *partName, Ooxml_Context *context, XMLParserData *data);

// Creates the target part and writes the XML declaration and the tree under root into it, copying every
// node that still carries its source range from the bytes of the source part it was parsed from. The part
// is closed before return, also on failure.
long Ppml_Save_Xml_print(const char16_t *srcPartName, const char16_t *dstPartName, NodeMngr_Node *root, Opc *dstPackage,
                         Ooxml_Context *context, char **prefixTable);

// The subtree under node printed without source ranges and without declaration, as a new UTF-16 string for
// the caller to free (an empty one for no node).
long Ppml_Save_Xml_toString(NodeMngr_Node *node, char16_t **text, Ooxml_Context *context, char **prefixTable);

// Writes one slide part of the target package from the source slide part (the names are UTF-16 absolute part
// names): the source slide's shape elements are cut out of its shape tree and each model object of the slide
// takes its own element back, in the model's order, with its text written anew; elements whose objects were
// deleted are dropped. A slide without p:cSld or p:spTree is printed as it was parsed. The counters and the
// image list are the save's, shared by every slide. 16 for a missing context, target package or source name.
long Pptx_Save_Slide_process(Ooxml_Context *context, Opc *targetPackage, const char16_t *sourceName,
                             const char16_t *targetName, Edr_Object *slideGroup, uint32_t sourcePartNumber,
                             uint32_t targetPartNumber, Ppml_List **writtenParts, int32_t *imageCounter,
                             ArrayListPtr *imageList, int32_t *inkCounter);
