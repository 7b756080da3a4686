// The descriptor tables of the slide timing schema. Generated from tools/timing_schema.txt by
// tools/gen_timing_schema.py; do not edit.
// Regenerate with: libraries/animtiming/tools/gen_timing_schema.py libraries/animtiming
#include "animtiming/timing_schema.h"

#include <cstddef>

const Pptx_AttrType Pptx_AttrType_boolean = {"boolean"};
const Pptx_AttrType Pptx_AttrType_int = {"int"};
const Pptx_AttrType Pptx_AttrType_unsignedInt = {"unsignedInt"};
const Pptx_AttrType Pptx_AttrType_ST_TLTimeNodeID = {"ST_TLTimeNodeID"};
const Pptx_AttrType Pptx_AttrType_ST_ShapeID = {"ST_ShapeID"};
const Pptx_AttrType Pptx_AttrType_ST_Index = {"ST_Index"};
const Pptx_AttrType Pptx_AttrType_ST_DrawingElementId = {"ST_DrawingElementId"};
const Pptx_AttrType Pptx_AttrType_ST_Percentage = {"ST_Percentage"};
const Pptx_AttrType Pptx_AttrType_ST_PositivePercentage = {"ST_PositivePercentage"};
const Pptx_AttrType Pptx_AttrType_ST_PositiveFixedPercentage = {"ST_PositiveFixedPercentage"};
const Pptx_AttrType Pptx_AttrType_ST_FixedPercentage = {"ST_FixedPercentage"};
const Pptx_AttrType Pptx_AttrType_ST_Angle = {"ST_Angle"};
const Pptx_AttrType Pptx_AttrType_ST_TLTime = {"ST_TLTime"};
const Pptx_AttrType Pptx_AttrType_ST_TLTimeAnimateValueTime = {"ST_TLTimeAnimateValueTime"};
const Pptx_AttrType Pptx_AttrType_string = {"string"};
const Pptx_AttrType Pptx_AttrType_token = {"token"};
const Pptx_AttrType Pptx_AttrType_CT_Color = {"CT_Color"};
const Pptx_AttrType Pptx_AttrType_float = {"float"};
const Pptx_AttrType Pptx_AttrType_ST_TLChartSubelementType = {"ST_TLChartSubelementType"};
const Pptx_AttrType Pptx_AttrType_CT_EmbeddedWAVAudioFile = {"CT_EmbeddedWAVAudioFile"};
const Pptx_AttrType Pptx_AttrType_CT_AnimationElementChoice = {"CT_AnimationElementChoice"};
const Pptx_AttrType Pptx_AttrType_CT_AnimationGraphicalObjectBuildProperties = {"CT_AnimationGraphicalObjectBuildProperties"};
const Pptx_AttrType Pptx_AttrType_ST_IterateType = {"ST_IterateType"};
const Pptx_AttrType Pptx_AttrType_ST_TLTimeNodePresetClassType = {"ST_TLTimeNodePresetClassType"};
const Pptx_AttrType Pptx_AttrType_ST_TLTimeNodeRestartType = {"ST_TLTimeNodeRestartType"};
const Pptx_AttrType Pptx_AttrType_ST_TLTimeNodeFillType = {"ST_TLTimeNodeFillType"};
const Pptx_AttrType Pptx_AttrType_ST_TLTimeNodeSyncType = {"ST_TLTimeNodeSyncType"};
const Pptx_AttrType Pptx_AttrType_ST_TLTimeNodeMasterRelation = {"ST_TLTimeNodeMasterRelation"};
const Pptx_AttrType Pptx_AttrType_ST_TLTimeNodeType = {"ST_TLTimeNodeType"};
const Pptx_AttrType Pptx_AttrType_ST_TLTriggerEvent = {"ST_TLTriggerEvent"};
const Pptx_AttrType Pptx_AttrType_ST_TLTriggerRuntimeNode = {"ST_TLTriggerRuntimeNode"};
const Pptx_AttrType Pptx_AttrType_ST_TLPreviousActionType = {"ST_TLPreviousActionType"};
const Pptx_AttrType Pptx_AttrType_ST_TLNextActionType = {"ST_TLNextActionType"};
const Pptx_AttrType Pptx_AttrType_ST_TLAnimateBehaviorCalcMode = {"ST_TLAnimateBehaviorCalcMode"};
const Pptx_AttrType Pptx_AttrType_ST_TLAnimateBehaviorValueType = {"ST_TLAnimateBehaviorValueType"};
const Pptx_AttrType Pptx_AttrType_ST_TLBehaviorAdditiveType = {"ST_TLBehaviorAdditiveType"};
const Pptx_AttrType Pptx_AttrType_ST_TLBehaviorAccumulateType = {"ST_TLBehaviorAccumulateType"};
const Pptx_AttrType Pptx_AttrType_ST_TLBehaviorTransformType = {"ST_TLBehaviorTransformType"};
const Pptx_AttrType Pptx_AttrType_ST_TLBehaviorOverrideType = {"ST_TLBehaviorOverrideType"};
const Pptx_AttrType Pptx_AttrType_ST_TLAnimateColorSpace = {"ST_TLAnimateColorSpace"};
const Pptx_AttrType Pptx_AttrType_ST_TLAnimateColorDirection = {"ST_TLAnimateColorDirection"};
const Pptx_AttrType Pptx_AttrType_ST_TLAnimateEffectTransition = {"ST_TLAnimateEffectTransition"};
const Pptx_AttrType Pptx_AttrType_ST_TLAnimateMotionBehaviorOrigin = {"ST_TLAnimateMotionBehaviorOrigin"};
const Pptx_AttrType Pptx_AttrType_ST_TLAnimateMotionPathEditMode = {"ST_TLAnimateMotionPathEditMode"};
const Pptx_AttrType Pptx_AttrType_ST_TLCommandType = {"ST_TLCommandType"};
const Pptx_AttrType Pptx_AttrType_ST_TLParaBuildType = {"ST_TLParaBuildType"};
const Pptx_AttrType Pptx_AttrType_ST_TLDiagramBuildType = {"ST_TLDiagramBuildType"};
const Pptx_AttrType Pptx_AttrType_ST_TLOleChartBuildType = {"ST_TLOleChartBuildType"};

const Pptx_ElemChild Pptx_ElemChild_CT_SlideTiming[3] = {
    {"tnLst", 2, &Pptx_ElemType_CT_TimeNodeList, offsetof(Pptx_CT_SlideTiming, tnLst)},
    {"bldLst", 2, &Pptx_ElemType_CT_BuildList, offsetof(Pptx_CT_SlideTiming, bldLst)},
    {"extLst", 2, &Pptx_ElemType_CT_ExtensionListModify, offsetof(Pptx_CT_SlideTiming, extLst)},
};
const Pptx_ElemType Pptx_ElemType_CT_SlideTiming = {"CT_SlideTiming", Pptx_ElemChild_CT_SlideTiming, 3};

const Pptx_ElemChild Pptx_ElemChild_CT_TimeNodeList[1] = {
    {"num_choice", 4, &Pptx_ElemType_CT_TimeNodeList_Choice, offsetof(Pptx_CT_TimeNodeList, num_choice)},
};
const Pptx_ElemType Pptx_ElemType_CT_TimeNodeList = {"CT_TimeNodeList", Pptx_ElemChild_CT_TimeNodeList, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TimeNodeList_Choice[13] = {
    {"data.par", 3, &Pptx_ElemType_CT_TLTimeNodeParallel, offsetof(Pptx_CT_TimeNodeList_Choice, data.par)},
    {"data.seq", 3, &Pptx_ElemType_CT_TLTimeNodeSequence, offsetof(Pptx_CT_TimeNodeList_Choice, data.seq)},
    {"data.excl", 3, &Pptx_ElemType_CT_TLTimeNodeExclusive, offsetof(Pptx_CT_TimeNodeList_Choice, data.excl)},
    {"data.anim", 3, &Pptx_ElemType_CT_TLAnimateBehavior, offsetof(Pptx_CT_TimeNodeList_Choice, data.anim)},
    {"data.animClr", 3, &Pptx_ElemType_CT_TLAnimateColorBehavior, offsetof(Pptx_CT_TimeNodeList_Choice, data.animClr)},
    {"data.animEffect", 3, &Pptx_ElemType_CT_TLAnimateEffectBehavior, offsetof(Pptx_CT_TimeNodeList_Choice, data.animEffect)},
    {"data.animMotion", 3, &Pptx_ElemType_CT_TLAnimateMotionBehavior, offsetof(Pptx_CT_TimeNodeList_Choice, data.animMotion)},
    {"data.animRot", 3, &Pptx_ElemType_CT_TLAnimateRotationBehavior, offsetof(Pptx_CT_TimeNodeList_Choice, data.animRot)},
    {"data.animScale", 3, &Pptx_ElemType_CT_TLAnimateScaleBehavior, offsetof(Pptx_CT_TimeNodeList_Choice, data.animScale)},
    {"data.cmd", 3, &Pptx_ElemType_CT_TLCommandBehavior, offsetof(Pptx_CT_TimeNodeList_Choice, data.cmd)},
    {"data.set", 3, &Pptx_ElemType_CT_TLSetBehavior, offsetof(Pptx_CT_TimeNodeList_Choice, data.set)},
    {"data.audio", 3, &Pptx_ElemType_CT_TLMediaNodeAudio, offsetof(Pptx_CT_TimeNodeList_Choice, data.audio)},
    {"data.video", 3, &Pptx_ElemType_CT_TLMediaNodeVideo, offsetof(Pptx_CT_TimeNodeList_Choice, data.video)},
};
const Pptx_ElemType Pptx_ElemType_CT_TimeNodeList_Choice = {"CT_TimeNodeList_Choice", Pptx_ElemChild_CT_TimeNodeList_Choice, 13};

const Pptx_ElemChild Pptx_ElemChild_CT_BuildList[1] = {
    {"num_choice", 4, &Pptx_ElemType_CT_BuildList_Choice, offsetof(Pptx_CT_BuildList, num_choice)},
};
const Pptx_ElemType Pptx_ElemType_CT_BuildList = {"CT_BuildList", Pptx_ElemChild_CT_BuildList, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_BuildList_Choice[4] = {
    {"data.bldP", 2, &Pptx_ElemType_CT_TLBuildParagraph, offsetof(Pptx_CT_BuildList_Choice, data.bldP)},
    {"data.bldDgm", 2, &Pptx_ElemType_CT_TLBuildDiagram, offsetof(Pptx_CT_BuildList_Choice, data.bldDgm)},
    {"data.bldOleChart", 2, &Pptx_ElemType_CT_TLOleBuildChart, offsetof(Pptx_CT_BuildList_Choice, data.bldOleChart)},
    {"data.bldGraphic", 2, &Pptx_ElemType_CT_TLGraphicalObjectBuild, offsetof(Pptx_CT_BuildList_Choice, data.bldGraphic)},
};
const Pptx_ElemType Pptx_ElemType_CT_BuildList_Choice = {"CT_BuildList_Choice", Pptx_ElemChild_CT_BuildList_Choice, 4};

const Pptx_ElemChild Pptx_ElemChild_CT_ExtensionListModify[2] = {
    {"EG_ExtensionList", 2, &Pptx_ElemType_EG_ExtensionList, offsetof(Pptx_CT_ExtensionListModify, EG_ExtensionList)},
    {"mod", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_ExtensionListModify, mod)},
};
const Pptx_ElemType Pptx_ElemType_CT_ExtensionListModify = {"CT_ExtensionListModify", Pptx_ElemChild_CT_ExtensionListModify, 2};

const Pptx_ElemChild Pptx_ElemChild_EG_ExtensionList[1] = {
    {"num_ext", 4, &Pptx_ElemType_CT_Extension, offsetof(Pptx_EG_ExtensionList, num_ext)},
};
const Pptx_ElemType Pptx_ElemType_EG_ExtensionList = {"EG_ExtensionList", Pptx_ElemChild_EG_ExtensionList, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_Extension[1] = {
    {"uri", 0, &Pptx_AttrType_token, offsetof(Pptx_CT_Extension, uri)},
};
const Pptx_ElemType Pptx_ElemType_CT_Extension = {"CT_Extension", Pptx_ElemChild_CT_Extension, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLTimeNodeParallel[1] = {
    {"cTn", 2, &Pptx_ElemType_CT_TLCommonTimeNodeData, offsetof(Pptx_CT_TLTimeNodeParallel, cTn)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLTimeNodeParallel = {"CT_TLTimeNodeParallel", Pptx_ElemChild_CT_TLTimeNodeParallel, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLTimeNodeSequence[6] = {
    {"cTn", 2, &Pptx_ElemType_CT_TLCommonTimeNodeData, offsetof(Pptx_CT_TLTimeNodeSequence, cTn)},
    {"prevCondLst", 2, &Pptx_ElemType_CT_TLTimeConditionList, offsetof(Pptx_CT_TLTimeNodeSequence, prevCondLst)},
    {"nextCondLst", 2, &Pptx_ElemType_CT_TLTimeConditionList, offsetof(Pptx_CT_TLTimeNodeSequence, nextCondLst)},
    {"concurrent", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLTimeNodeSequence, concurrent)},
    {"prevAc", 0, &Pptx_AttrType_ST_TLPreviousActionType, offsetof(Pptx_CT_TLTimeNodeSequence, prevAc)},
    {"nextAc", 0, &Pptx_AttrType_ST_TLNextActionType, offsetof(Pptx_CT_TLTimeNodeSequence, nextAc)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLTimeNodeSequence = {"CT_TLTimeNodeSequence", Pptx_ElemChild_CT_TLTimeNodeSequence, 6};

const Pptx_ElemChild Pptx_ElemChild_CT_TLTimeNodeExclusive[1] = {
    {"cTn", 2, &Pptx_ElemType_CT_TLCommonTimeNodeData, offsetof(Pptx_CT_TLTimeNodeExclusive, cTn)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLTimeNodeExclusive = {"CT_TLTimeNodeExclusive", Pptx_ElemChild_CT_TLTimeNodeExclusive, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLCommonTimeNodeData[31] = {
    {"stCondLst", 2, &Pptx_ElemType_CT_TLTimeConditionList, offsetof(Pptx_CT_TLCommonTimeNodeData, stCondLst)},
    {"endCondLst", 2, &Pptx_ElemType_CT_TLTimeConditionList, offsetof(Pptx_CT_TLCommonTimeNodeData, endCondLst)},
    {"endSync", 2, &Pptx_ElemType_CT_TLTimeCondition, offsetof(Pptx_CT_TLCommonTimeNodeData, endSync)},
    {"iterate", 2, &Pptx_ElemType_CT_TLIterateData, offsetof(Pptx_CT_TLCommonTimeNodeData, iterate)},
    {"childTnLst", 3, &Pptx_ElemType_CT_TimeNodeList, offsetof(Pptx_CT_TLCommonTimeNodeData, childTnLst)},
    {"subTnLst", 3, &Pptx_ElemType_CT_TimeNodeList, offsetof(Pptx_CT_TLCommonTimeNodeData, subTnLst)},
    {"id", 0, &Pptx_AttrType_ST_TLTimeNodeID, offsetof(Pptx_CT_TLCommonTimeNodeData, id)},
    {"presetID", 0, &Pptx_AttrType_int, offsetof(Pptx_CT_TLCommonTimeNodeData, presetID)},
    {"presetClass", 0, &Pptx_AttrType_ST_TLTimeNodePresetClassType, offsetof(Pptx_CT_TLCommonTimeNodeData, presetClass)},
    {"presetSubtype", 0, &Pptx_AttrType_int, offsetof(Pptx_CT_TLCommonTimeNodeData, presetSubtype)},
    {"dur", 0, &Pptx_AttrType_ST_TLTime, offsetof(Pptx_CT_TLCommonTimeNodeData, dur)},
    {"repeatCount", 0, &Pptx_AttrType_ST_TLTime, offsetof(Pptx_CT_TLCommonTimeNodeData, repeatCount)},
    {"repeatDur", 0, &Pptx_AttrType_ST_TLTime, offsetof(Pptx_CT_TLCommonTimeNodeData, repeatDur)},
    {"spd", 0, &Pptx_AttrType_ST_Percentage, offsetof(Pptx_CT_TLCommonTimeNodeData, spd)},
    {"accel", 0, &Pptx_AttrType_ST_PositiveFixedPercentage, offsetof(Pptx_CT_TLCommonTimeNodeData, accel)},
    {"decel", 0, &Pptx_AttrType_ST_PositiveFixedPercentage, offsetof(Pptx_CT_TLCommonTimeNodeData, decel)},
    {"autoRev", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLCommonTimeNodeData, autoRev)},
    {"restart", 0, &Pptx_AttrType_ST_TLTimeNodeRestartType, offsetof(Pptx_CT_TLCommonTimeNodeData, restart)},
    {"fill", 0, &Pptx_AttrType_ST_TLTimeNodeFillType, offsetof(Pptx_CT_TLCommonTimeNodeData, fill)},
    {"syncBehavior", 0, &Pptx_AttrType_ST_TLTimeNodeSyncType, offsetof(Pptx_CT_TLCommonTimeNodeData, syncBehavior)},
    {"tmFilter", 0, &Pptx_AttrType_string, offsetof(Pptx_CT_TLCommonTimeNodeData, tmFilter)},
    {"evtFilter", 0, &Pptx_AttrType_string, offsetof(Pptx_CT_TLCommonTimeNodeData, evtFilter)},
    {"display", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLCommonTimeNodeData, display)},
    {"masterRel", 0, &Pptx_AttrType_ST_TLTimeNodeMasterRelation, offsetof(Pptx_CT_TLCommonTimeNodeData, masterRel)},
    {"bldLvl", 0, &Pptx_AttrType_int, offsetof(Pptx_CT_TLCommonTimeNodeData, bldLvl)},
    {"grpId", 0, &Pptx_AttrType_unsignedInt, offsetof(Pptx_CT_TLCommonTimeNodeData, grpId)},
    {"afterEffect", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLCommonTimeNodeData, afterEffect)},
    {"nodeType", 0, &Pptx_AttrType_ST_TLTimeNodeType, offsetof(Pptx_CT_TLCommonTimeNodeData, nodeType)},
    {"nodePh", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLCommonTimeNodeData, nodePh)},
    {nullptr, 0, nullptr, 0},
    {nullptr, 0, nullptr, 0},
};
const Pptx_ElemType Pptx_ElemType_CT_TLCommonTimeNodeData = {"CT_TLCommonTimeNodeData", Pptx_ElemChild_CT_TLCommonTimeNodeData, 31};

const Pptx_ElemChild Pptx_ElemChild_CT_TLTimeConditionList[1] = {
    {"num_cond", 4, &Pptx_ElemType_CT_TLTimeCondition, offsetof(Pptx_CT_TLTimeConditionList, num_cond)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLTimeConditionList = {"CT_TLTimeConditionList", Pptx_ElemChild_CT_TLTimeConditionList, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLTimeCondition[5] = {
    {"data.tgtEl", 2, &Pptx_ElemType_CT_TLTimeTargetElement, offsetof(Pptx_CT_TLTimeCondition, data.tgtEl)},
    {"data.tn", 2, &Pptx_ElemType_CT_TLTriggerTimeNodeID, offsetof(Pptx_CT_TLTimeCondition, data.tn)},
    {"data.rtn", 2, &Pptx_ElemType_CT_TLTriggerRuntimeNode, offsetof(Pptx_CT_TLTimeCondition, data.rtn)},
    {"evt", 0, &Pptx_AttrType_ST_TLTriggerEvent, offsetof(Pptx_CT_TLTimeCondition, evt)},
    {"delay", 0, &Pptx_AttrType_ST_TLTime, offsetof(Pptx_CT_TLTimeCondition, delay)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLTimeCondition = {"CT_TLTimeCondition", Pptx_ElemChild_CT_TLTimeCondition, 5};

const Pptx_ElemChild Pptx_ElemChild_CT_TLTriggerTimeNodeID[1] = {
    {"val", 0, &Pptx_AttrType_ST_TLTimeNodeID, offsetof(Pptx_CT_TLTriggerTimeNodeID, val)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLTriggerTimeNodeID = {"CT_TLTriggerTimeNodeID", Pptx_ElemChild_CT_TLTriggerTimeNodeID, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLTriggerRuntimeNode[1] = {
    {"val", 0, &Pptx_AttrType_ST_TLTriggerRuntimeNode, offsetof(Pptx_CT_TLTriggerRuntimeNode, val)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLTriggerRuntimeNode = {"CT_TLTriggerRuntimeNode", Pptx_ElemChild_CT_TLTriggerRuntimeNode, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLIterateData[4] = {
    {"data.tmAbs", 2, &Pptx_ElemType_CT_TLIterateIntervalTime, offsetof(Pptx_CT_TLIterateData, data.tmAbs)},
    {"data.tmPct", 2, &Pptx_ElemType_CT_TLIterateIntervalPercentage, offsetof(Pptx_CT_TLIterateData, data.tmPct)},
    {"type", 0, &Pptx_AttrType_ST_IterateType, offsetof(Pptx_CT_TLIterateData, type)},
    {"backwards", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLIterateData, backwards)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLIterateData = {"CT_TLIterateData", Pptx_ElemChild_CT_TLIterateData, 4};

const Pptx_ElemChild Pptx_ElemChild_CT_TLIterateIntervalTime[1] = {
    {"val", 0, &Pptx_AttrType_ST_TLTime, offsetof(Pptx_CT_TLIterateIntervalTime, val)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLIterateIntervalTime = {"CT_TLIterateIntervalTime", Pptx_ElemChild_CT_TLIterateIntervalTime, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLIterateIntervalPercentage[1] = {
    {"val", 0, &Pptx_AttrType_ST_PositivePercentage, offsetof(Pptx_CT_TLIterateIntervalPercentage, val)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLIterateIntervalPercentage = {"CT_TLIterateIntervalPercentage", Pptx_ElemChild_CT_TLIterateIntervalPercentage, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLTimeTargetElement[4] = {
    {"data.sldTgt", 2, &Pptx_ElemType_CT_Empty, offsetof(Pptx_CT_TLTimeTargetElement, data.sldTgt)},
    {"data.sndTgt", 0, &Pptx_AttrType_CT_EmbeddedWAVAudioFile, offsetof(Pptx_CT_TLTimeTargetElement, data.sndTgt)},
    {"data.spTgt", 2, &Pptx_ElemType_CT_TLShapeTargetElement, offsetof(Pptx_CT_TLTimeTargetElement, data.spTgt)},
    {"data.inkTgt", 2, &Pptx_ElemType_CT_TLSubShapeId, offsetof(Pptx_CT_TLTimeTargetElement, data.inkTgt)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLTimeTargetElement = {"CT_TLTimeTargetElement", Pptx_ElemChild_CT_TLTimeTargetElement, 4};

const Pptx_ElemChild Pptx_ElemChild_CT_Empty[1] = {
    {"dummy", 0, &Pptx_AttrType_int, offsetof(Pptx_CT_Empty, dummy)},
};
const Pptx_ElemType Pptx_ElemType_CT_Empty = {"CT_Empty", Pptx_ElemChild_CT_Empty, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLShapeTargetElement[6] = {
    {"data.bg", 2, &Pptx_ElemType_CT_Empty, offsetof(Pptx_CT_TLShapeTargetElement, data.bg)},
    {"data.graphicEl", 0, &Pptx_AttrType_CT_AnimationElementChoice, offsetof(Pptx_CT_TLShapeTargetElement, data.graphicEl)},
    {"data.oleChartEl", 2, &Pptx_ElemType_CT_TLOleChartTargetElement, offsetof(Pptx_CT_TLShapeTargetElement, data.oleChartEl)},
    {"data.subSp", 2, &Pptx_ElemType_CT_TLSubShapeId, offsetof(Pptx_CT_TLShapeTargetElement, data.subSp)},
    {"data.txEl", 2, &Pptx_ElemType_CT_TLTextTargetElement, offsetof(Pptx_CT_TLShapeTargetElement, data.txEl)},
    {"spid", 0, &Pptx_AttrType_ST_ShapeID, offsetof(Pptx_CT_TLShapeTargetElement, spid)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLShapeTargetElement = {"CT_TLShapeTargetElement", Pptx_ElemChild_CT_TLShapeTargetElement, 6};

const Pptx_ElemChild Pptx_ElemChild_CT_TLSubShapeId[1] = {
    {"spid", 0, &Pptx_AttrType_ST_ShapeID, offsetof(Pptx_CT_TLSubShapeId, spid)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLSubShapeId = {"CT_TLSubShapeId", Pptx_ElemChild_CT_TLSubShapeId, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLOleChartTargetElement[2] = {
    {"type", 0, &Pptx_AttrType_ST_TLChartSubelementType, offsetof(Pptx_CT_TLOleChartTargetElement, type)},
    {"lvl", 0, &Pptx_AttrType_unsignedInt, offsetof(Pptx_CT_TLOleChartTargetElement, lvl)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLOleChartTargetElement = {"CT_TLOleChartTargetElement", Pptx_ElemChild_CT_TLOleChartTargetElement, 2};

const Pptx_ElemChild Pptx_ElemChild_CT_TLTextTargetElement[2] = {
    {"data.charRg", 2, &Pptx_ElemType_CT_IndexRange, offsetof(Pptx_CT_TLTextTargetElement, data.charRg)},
    {"data.pRg", 2, &Pptx_ElemType_CT_IndexRange, offsetof(Pptx_CT_TLTextTargetElement, data.pRg)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLTextTargetElement = {"CT_TLTextTargetElement", Pptx_ElemChild_CT_TLTextTargetElement, 2};

const Pptx_ElemChild Pptx_ElemChild_CT_IndexRange[2] = {
    {"st", 0, &Pptx_AttrType_ST_Index, offsetof(Pptx_CT_IndexRange, st)},
    {"end", 0, &Pptx_AttrType_ST_Index, offsetof(Pptx_CT_IndexRange, end)},
};
const Pptx_ElemType Pptx_ElemType_CT_IndexRange = {"CT_IndexRange", Pptx_ElemChild_CT_IndexRange, 2};

const Pptx_ElemChild Pptx_ElemChild_CT_TLCommonBehaviorData[11] = {
    {"cTn", 3, &Pptx_ElemType_CT_TLCommonTimeNodeData, offsetof(Pptx_CT_TLCommonBehaviorData, cTn)},
    {"tgtEl", 2, &Pptx_ElemType_CT_TLTimeTargetElement, offsetof(Pptx_CT_TLCommonBehaviorData, tgtEl)},
    {"attrNameLst", 2, &Pptx_ElemType_CT_TLBehaviorAttributeNameList, offsetof(Pptx_CT_TLCommonBehaviorData, attrNameLst)},
    {"additive", 0, &Pptx_AttrType_ST_TLBehaviorAdditiveType, offsetof(Pptx_CT_TLCommonBehaviorData, additive)},
    {"accumulate", 0, &Pptx_AttrType_ST_TLBehaviorAccumulateType, offsetof(Pptx_CT_TLCommonBehaviorData, accumulate)},
    {"xfrmType", 0, &Pptx_AttrType_ST_TLBehaviorTransformType, offsetof(Pptx_CT_TLCommonBehaviorData, xfrmType)},
    {"from", 0, &Pptx_AttrType_string, offsetof(Pptx_CT_TLCommonBehaviorData, from)},
    {"to", 0, &Pptx_AttrType_string, offsetof(Pptx_CT_TLCommonBehaviorData, to)},
    {"by", 0, &Pptx_AttrType_string, offsetof(Pptx_CT_TLCommonBehaviorData, by)},
    {"rctx", 0, &Pptx_AttrType_string, offsetof(Pptx_CT_TLCommonBehaviorData, rctx)},
    {"override", 0, &Pptx_AttrType_ST_TLBehaviorOverrideType, offsetof(Pptx_CT_TLCommonBehaviorData, override)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLCommonBehaviorData = {"CT_TLCommonBehaviorData", Pptx_ElemChild_CT_TLCommonBehaviorData, 11};

const Pptx_ElemChild Pptx_ElemChild_CT_TLBehaviorAttributeNameList[1] = {
    {"num_attrName", 1, &Pptx_AttrType_string, offsetof(Pptx_CT_TLBehaviorAttributeNameList, num_attrName)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLBehaviorAttributeNameList = {"CT_TLBehaviorAttributeNameList", Pptx_ElemChild_CT_TLBehaviorAttributeNameList, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimateBehavior[7] = {
    {"cBhvr", 2, &Pptx_ElemType_CT_TLCommonBehaviorData, offsetof(Pptx_CT_TLAnimateBehavior, cBhvr)},
    {"tavLst", 2, &Pptx_ElemType_CT_TLTimeAnimateValueList, offsetof(Pptx_CT_TLAnimateBehavior, tavLst)},
    {"by", 0, &Pptx_AttrType_string, offsetof(Pptx_CT_TLAnimateBehavior, by)},
    {"from", 0, &Pptx_AttrType_string, offsetof(Pptx_CT_TLAnimateBehavior, from)},
    {"to", 0, &Pptx_AttrType_string, offsetof(Pptx_CT_TLAnimateBehavior, to)},
    {"calcmode", 0, &Pptx_AttrType_ST_TLAnimateBehaviorCalcMode, offsetof(Pptx_CT_TLAnimateBehavior, calcmode)},
    {"valueType", 0, &Pptx_AttrType_ST_TLAnimateBehaviorValueType, offsetof(Pptx_CT_TLAnimateBehavior, valueType)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLAnimateBehavior = {"CT_TLAnimateBehavior", Pptx_ElemChild_CT_TLAnimateBehavior, 7};

const Pptx_ElemChild Pptx_ElemChild_CT_TLTimeAnimateValueList[1] = {
    {"num_tav", 4, &Pptx_ElemType_CT_TLTimeAnimateValue, offsetof(Pptx_CT_TLTimeAnimateValueList, num_tav)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLTimeAnimateValueList = {"CT_TLTimeAnimateValueList", Pptx_ElemChild_CT_TLTimeAnimateValueList, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLTimeAnimateValue[3] = {
    {"val", 2, &Pptx_ElemType_CT_TLAnimVariant, offsetof(Pptx_CT_TLTimeAnimateValue, val)},
    {"tm", 0, &Pptx_AttrType_ST_TLTimeAnimateValueTime, offsetof(Pptx_CT_TLTimeAnimateValue, tm)},
    {"fmla", 0, &Pptx_AttrType_string, offsetof(Pptx_CT_TLTimeAnimateValue, fmla)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLTimeAnimateValue = {"CT_TLTimeAnimateValue", Pptx_ElemChild_CT_TLTimeAnimateValue, 3};

const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimVariant[5] = {
    {"data.boolVal", 2, &Pptx_ElemType_CT_TLAnimVariantBooleanVal, offsetof(Pptx_CT_TLAnimVariant, data.boolVal)},
    {"data.intVal", 2, &Pptx_ElemType_CT_TLAnimVariantIntegerVal, offsetof(Pptx_CT_TLAnimVariant, data.intVal)},
    {"data.fltVal", 2, &Pptx_ElemType_CT_TLAnimVariantFloatVal, offsetof(Pptx_CT_TLAnimVariant, data.fltVal)},
    {"data.strVal", 2, &Pptx_ElemType_CT_TLAnimVariantStringVal, offsetof(Pptx_CT_TLAnimVariant, data.strVal)},
    {"data.clrVal", 0, &Pptx_AttrType_CT_Color, offsetof(Pptx_CT_TLAnimVariant, data.clrVal)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLAnimVariant = {"CT_TLAnimVariant", Pptx_ElemChild_CT_TLAnimVariant, 5};

const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimVariantBooleanVal[1] = {
    {"val", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLAnimVariantBooleanVal, val)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLAnimVariantBooleanVal = {"CT_TLAnimVariantBooleanVal", Pptx_ElemChild_CT_TLAnimVariantBooleanVal, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimVariantIntegerVal[1] = {
    {"val", 0, &Pptx_AttrType_int, offsetof(Pptx_CT_TLAnimVariantIntegerVal, val)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLAnimVariantIntegerVal = {"CT_TLAnimVariantIntegerVal", Pptx_ElemChild_CT_TLAnimVariantIntegerVal, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimVariantFloatVal[1] = {
    {"val", 0, &Pptx_AttrType_float, offsetof(Pptx_CT_TLAnimVariantFloatVal, val)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLAnimVariantFloatVal = {"CT_TLAnimVariantFloatVal", Pptx_ElemChild_CT_TLAnimVariantFloatVal, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimVariantStringVal[1] = {
    {"val", 0, &Pptx_AttrType_string, offsetof(Pptx_CT_TLAnimVariantStringVal, val)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLAnimVariantStringVal = {"CT_TLAnimVariantStringVal", Pptx_ElemChild_CT_TLAnimVariantStringVal, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimateColorBehavior[6] = {
    {"cBhvr", 2, &Pptx_ElemType_CT_TLCommonBehaviorData, offsetof(Pptx_CT_TLAnimateColorBehavior, cBhvr)},
    {"by", 2, &Pptx_ElemType_CT_TLByAnimateColorTransform, offsetof(Pptx_CT_TLAnimateColorBehavior, by)},
    {"from", 0, &Pptx_AttrType_CT_Color, offsetof(Pptx_CT_TLAnimateColorBehavior, from)},
    {"to", 0, &Pptx_AttrType_CT_Color, offsetof(Pptx_CT_TLAnimateColorBehavior, to)},
    {"clrSpc", 0, &Pptx_AttrType_ST_TLAnimateColorSpace, offsetof(Pptx_CT_TLAnimateColorBehavior, clrSpc)},
    {"dir", 0, &Pptx_AttrType_ST_TLAnimateColorDirection, offsetof(Pptx_CT_TLAnimateColorBehavior, dir)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLAnimateColorBehavior = {"CT_TLAnimateColorBehavior", Pptx_ElemChild_CT_TLAnimateColorBehavior, 6};

const Pptx_ElemChild Pptx_ElemChild_CT_TLByAnimateColorTransform[2] = {
    {"data.rgb", 2, &Pptx_ElemType_CT_TLByRgbColorTransform, offsetof(Pptx_CT_TLByAnimateColorTransform, data.rgb)},
    {"data.hsl", 2, &Pptx_ElemType_CT_TLByHslColorTransform, offsetof(Pptx_CT_TLByAnimateColorTransform, data.hsl)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLByAnimateColorTransform = {"CT_TLByAnimateColorTransform", Pptx_ElemChild_CT_TLByAnimateColorTransform, 2};

const Pptx_ElemChild Pptx_ElemChild_CT_TLByRgbColorTransform[3] = {
    {"r", 0, &Pptx_AttrType_ST_FixedPercentage, offsetof(Pptx_CT_TLByRgbColorTransform, r)},
    {"g", 0, &Pptx_AttrType_ST_FixedPercentage, offsetof(Pptx_CT_TLByRgbColorTransform, g)},
    {"b", 0, &Pptx_AttrType_ST_FixedPercentage, offsetof(Pptx_CT_TLByRgbColorTransform, b)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLByRgbColorTransform = {"CT_TLByRgbColorTransform", Pptx_ElemChild_CT_TLByRgbColorTransform, 3};

const Pptx_ElemChild Pptx_ElemChild_CT_TLByHslColorTransform[3] = {
    {"h", 0, &Pptx_AttrType_ST_Angle, offsetof(Pptx_CT_TLByHslColorTransform, h)},
    {"s", 0, &Pptx_AttrType_ST_FixedPercentage, offsetof(Pptx_CT_TLByHslColorTransform, s)},
    {"l", 0, &Pptx_AttrType_ST_FixedPercentage, offsetof(Pptx_CT_TLByHslColorTransform, l)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLByHslColorTransform = {"CT_TLByHslColorTransform", Pptx_ElemChild_CT_TLByHslColorTransform, 3};

const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimateEffectBehavior[5] = {
    {"cBhvr", 2, &Pptx_ElemType_CT_TLCommonBehaviorData, offsetof(Pptx_CT_TLAnimateEffectBehavior, cBhvr)},
    {"progress", 2, &Pptx_ElemType_CT_TLAnimVariant, offsetof(Pptx_CT_TLAnimateEffectBehavior, progress)},
    {"transition", 0, &Pptx_AttrType_ST_TLAnimateEffectTransition, offsetof(Pptx_CT_TLAnimateEffectBehavior, transition)},
    {"filter", 0, &Pptx_AttrType_string, offsetof(Pptx_CT_TLAnimateEffectBehavior, filter)},
    {"prLst", 0, &Pptx_AttrType_string, offsetof(Pptx_CT_TLAnimateEffectBehavior, prLst)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLAnimateEffectBehavior = {"CT_TLAnimateEffectBehavior", Pptx_ElemChild_CT_TLAnimateEffectBehavior, 5};

const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimateMotionBehavior[10] = {
    {"cBhvr", 2, &Pptx_ElemType_CT_TLCommonBehaviorData, offsetof(Pptx_CT_TLAnimateMotionBehavior, cBhvr)},
    {"by", 2, &Pptx_ElemType_CT_TLPoint, offsetof(Pptx_CT_TLAnimateMotionBehavior, by)},
    {"from", 2, &Pptx_ElemType_CT_TLPoint, offsetof(Pptx_CT_TLAnimateMotionBehavior, from)},
    {"to", 2, &Pptx_ElemType_CT_TLPoint, offsetof(Pptx_CT_TLAnimateMotionBehavior, to)},
    {"rCtr", 2, &Pptx_ElemType_CT_TLPoint, offsetof(Pptx_CT_TLAnimateMotionBehavior, rCtr)},
    {"origin", 0, &Pptx_AttrType_ST_TLAnimateMotionBehaviorOrigin, offsetof(Pptx_CT_TLAnimateMotionBehavior, origin)},
    {"path", 0, &Pptx_AttrType_string, offsetof(Pptx_CT_TLAnimateMotionBehavior, path)},
    {"pathEditMode", 0, &Pptx_AttrType_ST_TLAnimateMotionPathEditMode, offsetof(Pptx_CT_TLAnimateMotionBehavior, pathEditMode)},
    {"rAng", 0, &Pptx_AttrType_ST_Angle, offsetof(Pptx_CT_TLAnimateMotionBehavior, rAng)},
    {"ptsTypes", 0, &Pptx_AttrType_string, offsetof(Pptx_CT_TLAnimateMotionBehavior, ptsTypes)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLAnimateMotionBehavior = {"CT_TLAnimateMotionBehavior", Pptx_ElemChild_CT_TLAnimateMotionBehavior, 10};

const Pptx_ElemChild Pptx_ElemChild_CT_TLPoint[2] = {
    {"x", 0, &Pptx_AttrType_ST_Percentage, offsetof(Pptx_CT_TLPoint, x)},
    {"y", 0, &Pptx_AttrType_ST_Percentage, offsetof(Pptx_CT_TLPoint, y)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLPoint = {"CT_TLPoint", Pptx_ElemChild_CT_TLPoint, 2};

const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimateRotationBehavior[4] = {
    {"cBhvr", 2, &Pptx_ElemType_CT_TLCommonBehaviorData, offsetof(Pptx_CT_TLAnimateRotationBehavior, cBhvr)},
    {"by", 0, &Pptx_AttrType_ST_Angle, offsetof(Pptx_CT_TLAnimateRotationBehavior, by)},
    {"from", 0, &Pptx_AttrType_ST_Angle, offsetof(Pptx_CT_TLAnimateRotationBehavior, from)},
    {"to", 0, &Pptx_AttrType_ST_Angle, offsetof(Pptx_CT_TLAnimateRotationBehavior, to)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLAnimateRotationBehavior = {"CT_TLAnimateRotationBehavior", Pptx_ElemChild_CT_TLAnimateRotationBehavior, 4};

const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimateScaleBehavior[6] = {
    {"cBhvr", 2, &Pptx_ElemType_CT_TLCommonBehaviorData, offsetof(Pptx_CT_TLAnimateScaleBehavior, cBhvr)},
    {"by", 2, &Pptx_ElemType_CT_TLPoint, offsetof(Pptx_CT_TLAnimateScaleBehavior, by)},
    {"from", 2, &Pptx_ElemType_CT_TLPoint, offsetof(Pptx_CT_TLAnimateScaleBehavior, from)},
    {"to", 2, &Pptx_ElemType_CT_TLPoint, offsetof(Pptx_CT_TLAnimateScaleBehavior, to)},
    {"zoomContents", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLAnimateScaleBehavior, zoomContents)},
    {"bounceEnd", 0, &Pptx_AttrType_ST_PositiveFixedPercentage, offsetof(Pptx_CT_TLAnimateScaleBehavior, bounceEnd)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLAnimateScaleBehavior = {"CT_TLAnimateScaleBehavior", Pptx_ElemChild_CT_TLAnimateScaleBehavior, 6};

const Pptx_ElemChild Pptx_ElemChild_CT_TLCommandBehavior[3] = {
    {"cBhvr", 2, &Pptx_ElemType_CT_TLCommonBehaviorData, offsetof(Pptx_CT_TLCommandBehavior, cBhvr)},
    {"type", 0, &Pptx_AttrType_ST_TLCommandType, offsetof(Pptx_CT_TLCommandBehavior, type)},
    {"cmd", 0, &Pptx_AttrType_string, offsetof(Pptx_CT_TLCommandBehavior, cmd)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLCommandBehavior = {"CT_TLCommandBehavior", Pptx_ElemChild_CT_TLCommandBehavior, 3};

const Pptx_ElemChild Pptx_ElemChild_CT_TLSetBehavior[2] = {
    {"cBhvr", 2, &Pptx_ElemType_CT_TLCommonBehaviorData, offsetof(Pptx_CT_TLSetBehavior, cBhvr)},
    {"to", 2, &Pptx_ElemType_CT_TLAnimVariant, offsetof(Pptx_CT_TLSetBehavior, to)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLSetBehavior = {"CT_TLSetBehavior", Pptx_ElemChild_CT_TLSetBehavior, 2};

const Pptx_ElemChild Pptx_ElemChild_CT_TLMediaNodeAudio[2] = {
    {"cMediaNode", 3, &Pptx_ElemType_CT_TLCommonMediaNodeData, offsetof(Pptx_CT_TLMediaNodeAudio, cMediaNode)},
    {"isNarration", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLMediaNodeAudio, isNarration)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLMediaNodeAudio = {"CT_TLMediaNodeAudio", Pptx_ElemChild_CT_TLMediaNodeAudio, 2};

const Pptx_ElemChild Pptx_ElemChild_CT_TLMediaNodeVideo[2] = {
    {"cMediaNode", 3, &Pptx_ElemType_CT_TLCommonMediaNodeData, offsetof(Pptx_CT_TLMediaNodeVideo, cMediaNode)},
    {"fullScrn", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLMediaNodeVideo, fullScrn)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLMediaNodeVideo = {"CT_TLMediaNodeVideo", Pptx_ElemChild_CT_TLMediaNodeVideo, 2};

const Pptx_ElemChild Pptx_ElemChild_CT_TLCommonMediaNodeData[6] = {
    {"cTn", 3, &Pptx_ElemType_CT_TLCommonTimeNodeData, offsetof(Pptx_CT_TLCommonMediaNodeData, cTn)},
    {"tgtEl", 2, &Pptx_ElemType_CT_TLTimeTargetElement, offsetof(Pptx_CT_TLCommonMediaNodeData, tgtEl)},
    {"vol", 0, &Pptx_AttrType_ST_PositiveFixedPercentage, offsetof(Pptx_CT_TLCommonMediaNodeData, vol)},
    {"mute", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLCommonMediaNodeData, mute)},
    {"numSld", 0, &Pptx_AttrType_unsignedInt, offsetof(Pptx_CT_TLCommonMediaNodeData, numSld)},
    {"showWhenStopped", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLCommonMediaNodeData, showWhenStopped)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLCommonMediaNodeData = {"CT_TLCommonMediaNodeData", Pptx_ElemChild_CT_TLCommonMediaNodeData, 6};

const Pptx_ElemChild Pptx_ElemChild_CT_TLBuildParagraph[11] = {
    {"tmplLst", 2, &Pptx_ElemType_CT_TLTemplateList, offsetof(Pptx_CT_TLBuildParagraph, tmplLst)},
    {"TLBuild", 2, &Pptx_ElemType_AG_TLBuild, offsetof(Pptx_CT_TLBuildParagraph, TLBuild)},
    {"build", 0, &Pptx_AttrType_ST_TLParaBuildType, offsetof(Pptx_CT_TLBuildParagraph, build)},
    {"bldLvl", 0, &Pptx_AttrType_unsignedInt, offsetof(Pptx_CT_TLBuildParagraph, bldLvl)},
    {"animBg", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLBuildParagraph, animBg)},
    {"autoUpdateAnimBg", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLBuildParagraph, autoUpdateAnimBg)},
    {"rev", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLBuildParagraph, rev)},
    {"advAuto", 0, &Pptx_AttrType_ST_TLTime, offsetof(Pptx_CT_TLBuildParagraph, advAuto)},
    {"grpId", 0, &Pptx_AttrType_unsignedInt, offsetof(Pptx_CT_TLBuildParagraph, grpId)},
    {"spid", 0, &Pptx_AttrType_unsignedInt, offsetof(Pptx_CT_TLBuildParagraph, spid)},
    {"uiExpand", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLBuildParagraph, uiExpand)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLBuildParagraph = {"CT_TLBuildParagraph", Pptx_ElemChild_CT_TLBuildParagraph, 11};

const Pptx_ElemChild Pptx_ElemChild_CT_TLTemplateList[1] = {
    {"num_tmpl", 4, &Pptx_ElemType_CT_TLTemplate, offsetof(Pptx_CT_TLTemplateList, num_tmpl)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLTemplateList = {"CT_TLTemplateList", Pptx_ElemChild_CT_TLTemplateList, 1};

const Pptx_ElemChild Pptx_ElemChild_CT_TLTemplate[2] = {
    {"tnLst", 2, &Pptx_ElemType_CT_TimeNodeList, offsetof(Pptx_CT_TLTemplate, tnLst)},
    {"lvl", 0, &Pptx_AttrType_unsignedInt, offsetof(Pptx_CT_TLTemplate, lvl)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLTemplate = {"CT_TLTemplate", Pptx_ElemChild_CT_TLTemplate, 2};

const Pptx_ElemChild Pptx_ElemChild_AG_TLBuild[3] = {
    {"spid", 0, &Pptx_AttrType_ST_DrawingElementId, offsetof(Pptx_AG_TLBuild, spid)},
    {"grpId", 0, &Pptx_AttrType_unsignedInt, offsetof(Pptx_AG_TLBuild, grpId)},
    {"uiExpand", 0, &Pptx_AttrType_boolean, offsetof(Pptx_AG_TLBuild, uiExpand)},
};
const Pptx_ElemType Pptx_ElemType_AG_TLBuild = {"AG_TLBuild", Pptx_ElemChild_AG_TLBuild, 3};

const Pptx_ElemChild Pptx_ElemChild_CT_TLBuildDiagram[2] = {
    {"TLBuild", 2, &Pptx_ElemType_AG_TLBuild, offsetof(Pptx_CT_TLBuildDiagram, TLBuild)},
    {"bld", 0, &Pptx_AttrType_ST_TLDiagramBuildType, offsetof(Pptx_CT_TLBuildDiagram, bld)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLBuildDiagram = {"CT_TLBuildDiagram", Pptx_ElemChild_CT_TLBuildDiagram, 2};

const Pptx_ElemChild Pptx_ElemChild_CT_TLOleBuildChart[3] = {
    {"TLBuild", 2, &Pptx_ElemType_AG_TLBuild, offsetof(Pptx_CT_TLOleBuildChart, TLBuild)},
    {"bld", 0, &Pptx_AttrType_ST_TLOleChartBuildType, offsetof(Pptx_CT_TLOleBuildChart, bld)},
    {"animBg", 0, &Pptx_AttrType_boolean, offsetof(Pptx_CT_TLOleBuildChart, animBg)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLOleBuildChart = {"CT_TLOleBuildChart", Pptx_ElemChild_CT_TLOleBuildChart, 3};

const Pptx_ElemChild Pptx_ElemChild_CT_TLGraphicalObjectBuild[2] = {
    {"data.bldAsOne", 2, &Pptx_ElemType_CT_Empty, offsetof(Pptx_CT_TLGraphicalObjectBuild, data.bldAsOne)},
    {"data.bldSub", 0, &Pptx_AttrType_CT_AnimationGraphicalObjectBuildProperties, offsetof(Pptx_CT_TLGraphicalObjectBuild, data.bldSub)},
};
const Pptx_ElemType Pptx_ElemType_CT_TLGraphicalObjectBuild = {"CT_TLGraphicalObjectBuild", Pptx_ElemChild_CT_TLGraphicalObjectBuild, 2};
