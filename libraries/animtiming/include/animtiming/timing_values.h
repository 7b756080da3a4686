// The parsers of the timing schema's simple types: attribute text into the value representation of its
// attribute type. Each Pptx_parse* takes a typed result, its Pptx_vParse* twin the untyped field an attribute
// row names; both write the neutral result first, then read the text. 0 on success, Pptx_Err_BadValue for a
// value refused (the result then defined, and for the range checks the out-of-range number left in it), 1
// when a string cannot be copied.
#pragma once

#include <cstdint>

#include "animtiming/timing_descriptor.h"

constexpr long Pptx_Err_BadValue = 0x8102;

// Exactly "1" or "0".
long Pptx_parseBoolean(int32_t *result, const char *text);
long Pptx_vParseBoolean(void *field, const char *text);
// A signed decimal number; empty text reads as 0.
long Pptx_parseInt(int32_t *result, const char *text);
long Pptx_vParseInt(void *field, const char *text);
// Unsigned decimal numbers (a negative one becomes its 32-bit two's complement).
long Pptx_parseUnsignedInt(uint32_t *result, const char *text);
long Pptx_vParseUnsignedInt(void *field, const char *text);
long Pptx_parseStShapeId(uint32_t *result, const char *text);
long Pptx_vParseStShapeId(void *field, const char *text);
long Pptx_parseStIndex(uint32_t *result, const char *text);
long Pptx_vParseStIndex(void *field, const char *text);
long Pptx_parseStTlTimeNodeId(uint32_t *result, const char *text);
long Pptx_vParseStTlTimeNodeId(void *field, const char *text);
// An owned copy of the text.
long Pptx_parseString(char **result, const char *text);
long Pptx_vParseString(void *field, const char *text);
// Thousandths of a percent, or a number followed by one '%' (then times 1,000).
long Pptx_parseStPercentage(int32_t *result, const char *text);
long Pptx_vParseStPercentage(void *field, const char *text);
// 0 to 100,000.
long Pptx_parseStPositiveFixedPercentage(int32_t *result, const char *text);
long Pptx_vParseStPositiveFixedPercentage(void *field, const char *text);
// -21,600,000 to 21,600,000.
long Pptx_parseStAngle(int32_t *result, const char *text);
long Pptx_vParseStAngle(void *field, const char *text);
// "indefinite" (state 1) or an unsigned number (state 0).
long Pptx_parseStTlTime(Pptx_Time *result, const char *text);
long Pptx_vParseStTlTime(void *field, const char *text);
// "indefinite" (state 1) or a number of 0 to 100,000 (state 0).
long Pptx_parseStTlTimeAnimateValueTime(Pptx_Time *result, const char *text);
long Pptx_vParseStTlTimeAnimateValueTime(void *field, const char *text);

// The enumerations: the zero-based position of the text in the type's names, compared exactly; text that is
// none of them (empty text too) gives all 32 bits set. They always succeed.
long Pptx_parseStIterateType(uint32_t *result, const char *text);
long Pptx_vParseStIterateType(void *field, const char *text);
long Pptx_parseStTlAnimateBehaviorCalcMode(uint32_t *result, const char *text);
long Pptx_vParseStTlAnimateBehaviorCalcMode(void *field, const char *text);
long Pptx_parseStTlAnimateBehaviorValueType(uint32_t *result, const char *text);
long Pptx_vParseStTlAnimateBehaviorValueType(void *field, const char *text);
long Pptx_parseStTlAnimateColorDirection(uint32_t *result, const char *text);
long Pptx_vParseStTlAnimateColorDirection(void *field, const char *text);
long Pptx_parseStTlAnimateColorSpace(uint32_t *result, const char *text);
long Pptx_vParseStTlAnimateColorSpace(void *field, const char *text);
long Pptx_parseStTlAnimateEffectTransition(uint32_t *result, const char *text);
long Pptx_vParseStTlAnimateEffectTransition(void *field, const char *text);
long Pptx_parseStTlAnimateMotionBehaviorOrigin(uint32_t *result, const char *text);
long Pptx_vParseStTlAnimateMotionBehaviorOrigin(void *field, const char *text);
long Pptx_parseStTlAnimateMotionPathEditMode(uint32_t *result, const char *text);
long Pptx_vParseStTlAnimateMotionPathEditMode(void *field, const char *text);
long Pptx_parseStTlBehaviorAccumulateType(uint32_t *result, const char *text);
long Pptx_vParseStTlBehaviorAccumulateType(void *field, const char *text);
long Pptx_parseStTlBehaviorAdditiveType(uint32_t *result, const char *text);
long Pptx_vParseStTlBehaviorAdditiveType(void *field, const char *text);
long Pptx_parseStTlBehaviorOverrideType(uint32_t *result, const char *text);
long Pptx_vParseStTlBehaviorOverrideType(void *field, const char *text);
long Pptx_parseStTlBehaviorTransformType(uint32_t *result, const char *text);
long Pptx_vParseStTlBehaviorTransformType(void *field, const char *text);
long Pptx_parseStTlCommandType(uint32_t *result, const char *text);
long Pptx_vParseStTlCommandType(void *field, const char *text);
long Pptx_parseStTlDiagramBuildType(uint32_t *result, const char *text);
long Pptx_vParseStTlDiagramBuildType(void *field, const char *text);
long Pptx_parseStTlNextActionType(uint32_t *result, const char *text);
long Pptx_vParseStTlNextActionType(void *field, const char *text);
long Pptx_parseStTlOleChartBuildType(uint32_t *result, const char *text);
long Pptx_vParseStTlOleChartBuildType(void *field, const char *text);
long Pptx_parseStTlParaBuildType(uint32_t *result, const char *text);
long Pptx_vParseStTlParaBuildType(void *field, const char *text);
long Pptx_parseStTlPreviousActionType(uint32_t *result, const char *text);
long Pptx_vParseStTlPreviousActionType(void *field, const char *text);
long Pptx_parseStTlTimeNodeFillType(uint32_t *result, const char *text);
long Pptx_vParseStTlTimeNodeFillType(void *field, const char *text);
long Pptx_parseStTlTimeNodeMasterRelation(uint32_t *result, const char *text);
long Pptx_vParseStTlTimeNodeMasterRelation(void *field, const char *text);
long Pptx_parseStTlTimeNodePresetClassType(uint32_t *result, const char *text);
long Pptx_vParseStTlTimeNodePresetClassType(void *field, const char *text);
long Pptx_parseStTlTimeNodeRestartType(uint32_t *result, const char *text);
long Pptx_vParseStTlTimeNodeRestartType(void *field, const char *text);
long Pptx_parseStTlTimeNodeSyncType(uint32_t *result, const char *text);
long Pptx_vParseStTlTimeNodeSyncType(void *field, const char *text);
long Pptx_parseStTlTimeNodeType(uint32_t *result, const char *text);
long Pptx_vParseStTlTimeNodeType(void *field, const char *text);
long Pptx_parseStTlTriggerEvent(uint32_t *result, const char *text);
long Pptx_vParseStTlTriggerEvent(void *field, const char *text);
long Pptx_parseStTlTriggerRuntimeNode(uint32_t *result, const char *text);
long Pptx_vParseStTlTriggerRuntimeNode(void *field, const char *text);
