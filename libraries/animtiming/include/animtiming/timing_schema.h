// The node records of the slide timing schema and its exported descriptors. Generated from
// tools/timing_schema.txt by tools/gen_timing_schema.py; do not edit.
// Regenerate with: libraries/animtiming/tools/gen_timing_schema.py libraries/animtiming
#pragma once

#include <cstdint>

#include "animtiming/timing_descriptor.h"

struct Pptx_CT_SlideTiming;
struct Pptx_CT_TimeNodeList;
struct Pptx_CT_TimeNodeList_Choice;
struct Pptx_CT_BuildList;
struct Pptx_CT_BuildList_Choice;
struct Pptx_CT_ExtensionListModify;
struct Pptx_EG_ExtensionList;
struct Pptx_CT_Extension;
struct Pptx_CT_TLTimeNodeParallel;
struct Pptx_CT_TLTimeNodeSequence;
struct Pptx_CT_TLTimeNodeExclusive;
struct Pptx_CT_TLCommonTimeNodeData;
struct Pptx_CT_TLTimeConditionList;
struct Pptx_CT_TLTimeCondition;
struct Pptx_CT_TLTriggerTimeNodeID;
struct Pptx_CT_TLTriggerRuntimeNode;
struct Pptx_CT_TLIterateData;
struct Pptx_CT_TLIterateIntervalTime;
struct Pptx_CT_TLIterateIntervalPercentage;
struct Pptx_CT_TLTimeTargetElement;
struct Pptx_CT_Empty;
struct Pptx_CT_TLShapeTargetElement;
struct Pptx_CT_TLSubShapeId;
struct Pptx_CT_TLOleChartTargetElement;
struct Pptx_CT_TLTextTargetElement;
struct Pptx_CT_IndexRange;
struct Pptx_CT_TLCommonBehaviorData;
struct Pptx_CT_TLBehaviorAttributeNameList;
struct Pptx_CT_TLAnimateBehavior;
struct Pptx_CT_TLTimeAnimateValueList;
struct Pptx_CT_TLTimeAnimateValue;
struct Pptx_CT_TLAnimVariant;
struct Pptx_CT_TLAnimVariantBooleanVal;
struct Pptx_CT_TLAnimVariantIntegerVal;
struct Pptx_CT_TLAnimVariantFloatVal;
struct Pptx_CT_TLAnimVariantStringVal;
struct Pptx_CT_TLAnimateColorBehavior;
struct Pptx_CT_TLByAnimateColorTransform;
struct Pptx_CT_TLByRgbColorTransform;
struct Pptx_CT_TLByHslColorTransform;
struct Pptx_CT_TLAnimateEffectBehavior;
struct Pptx_CT_TLAnimateMotionBehavior;
struct Pptx_CT_TLPoint;
struct Pptx_CT_TLAnimateRotationBehavior;
struct Pptx_CT_TLAnimateScaleBehavior;
struct Pptx_CT_TLCommandBehavior;
struct Pptx_CT_TLSetBehavior;
struct Pptx_CT_TLMediaNodeAudio;
struct Pptx_CT_TLMediaNodeVideo;
struct Pptx_CT_TLCommonMediaNodeData;
struct Pptx_CT_TLBuildParagraph;
struct Pptx_CT_TLTemplateList;
struct Pptx_CT_TLTemplate;
struct Pptx_AG_TLBuild;
struct Pptx_CT_TLBuildDiagram;
struct Pptx_CT_TLOleBuildChart;
struct Pptx_CT_TLGraphicalObjectBuild;

struct Pptx_CT_TimeNodeList {
  uint64_t mask;
  Pptx_List num_choice;
};
struct Pptx_CT_BuildList {
  uint64_t mask;
  Pptx_List num_choice;
};
struct Pptx_EG_ExtensionList {
  uint64_t mask;
  Pptx_List num_ext;
};
struct Pptx_CT_ExtensionListModify {
  uint64_t mask;
  Pptx_EG_ExtensionList EG_ExtensionList;
  int32_t mod;
};
struct Pptx_CT_SlideTiming {
  uint64_t mask;
  Pptx_CT_TimeNodeList tnLst;
  Pptx_CT_BuildList bldLst;
  Pptx_CT_ExtensionListModify extLst;
};
struct Pptx_CT_TimeNodeList_Choice {
  uint64_t mask;
  union {
    Pptx_CT_TLTimeNodeParallel *par;
    Pptx_CT_TLTimeNodeSequence *seq;
    Pptx_CT_TLTimeNodeExclusive *excl;
    Pptx_CT_TLAnimateBehavior *anim;
    Pptx_CT_TLAnimateColorBehavior *animClr;
    Pptx_CT_TLAnimateEffectBehavior *animEffect;
    Pptx_CT_TLAnimateMotionBehavior *animMotion;
    Pptx_CT_TLAnimateRotationBehavior *animRot;
    Pptx_CT_TLAnimateScaleBehavior *animScale;
    Pptx_CT_TLCommandBehavior *cmd;
    Pptx_CT_TLSetBehavior *set;
    Pptx_CT_TLMediaNodeAudio *audio;
    Pptx_CT_TLMediaNodeVideo *video;
  } data;
};
struct Pptx_CT_TLTemplateList {
  uint64_t mask;
  Pptx_List num_tmpl;
};
struct Pptx_AG_TLBuild {
  uint32_t spid;
  uint32_t grpId;
  int32_t uiExpand;
};
struct Pptx_CT_TLBuildParagraph {
  uint64_t mask;
  Pptx_CT_TLTemplateList tmplLst;
  Pptx_AG_TLBuild TLBuild;
  uint32_t build;
  uint32_t bldLvl;
  int32_t animBg;
  int32_t autoUpdateAnimBg;
  int32_t rev;
  Pptx_Time advAuto;
  uint32_t grpId;
  uint32_t spid;
  int32_t uiExpand;
};
struct Pptx_CT_TLBuildDiagram {
  Pptx_AG_TLBuild TLBuild;
  uint32_t bld;
};
struct Pptx_CT_TLOleBuildChart {
  Pptx_AG_TLBuild TLBuild;
  uint32_t bld;
  int32_t animBg;
};
struct Pptx_CT_Empty {
  uint64_t mask;
  int32_t dummy;
};
struct Pptx_CT_TLGraphicalObjectBuild {
  uint64_t mask;
  union {
    Pptx_CT_Empty bldAsOne;
    uint32_t bldSub;
  } data;
};
struct Pptx_CT_BuildList_Choice {
  uint64_t mask;
  union {
    Pptx_CT_TLBuildParagraph bldP;
    Pptx_CT_TLBuildDiagram bldDgm;
    Pptx_CT_TLOleBuildChart bldOleChart;
    Pptx_CT_TLGraphicalObjectBuild bldGraphic;
  } data;
};
struct Pptx_CT_Extension {
  uint64_t mask;
  char *uri;
};
struct Pptx_CT_TLTimeConditionList {
  uint64_t mask;
  Pptx_List num_cond;
};
struct Pptx_CT_TLOleChartTargetElement {
  uint64_t mask;
  uint32_t type;
  uint32_t lvl;
};
struct Pptx_CT_TLSubShapeId {
  uint64_t mask;
  uint32_t spid;
};
struct Pptx_CT_IndexRange {
  uint64_t mask;
  uint32_t st;
  uint32_t end;
};
struct Pptx_CT_TLTextTargetElement {
  uint64_t mask;
  union {
    Pptx_CT_IndexRange charRg;
    Pptx_CT_IndexRange pRg;
  } data;
};
struct Pptx_CT_TLShapeTargetElement {
  uint64_t mask;
  uint32_t spid;
  union {
    Pptx_CT_Empty bg;
    uint32_t graphicEl;
    Pptx_CT_TLOleChartTargetElement oleChartEl;
    Pptx_CT_TLSubShapeId subSp;
    Pptx_CT_TLTextTargetElement txEl;
  } data;
};
struct Pptx_CT_TLTimeTargetElement {
  uint64_t mask;
  union {
    Pptx_CT_Empty sldTgt;
    uint32_t sndTgt;
    Pptx_CT_TLShapeTargetElement spTgt;
    Pptx_CT_TLSubShapeId inkTgt;
  } data;
};
struct Pptx_CT_TLTriggerTimeNodeID {
  uint64_t mask;
  uint32_t val;
};
struct Pptx_CT_TLTriggerRuntimeNode {
  uint64_t mask;
  uint32_t val;
};
struct Pptx_CT_TLTimeCondition {
  uint64_t mask;
  union {
    Pptx_CT_TLTimeTargetElement tgtEl;
    Pptx_CT_TLTriggerTimeNodeID tn;
    Pptx_CT_TLTriggerRuntimeNode rtn;
  } data;
  uint32_t evt;
  Pptx_Time delay;
};
struct Pptx_CT_TLIterateIntervalTime {
  Pptx_Time val;
};
struct Pptx_CT_TLIterateIntervalPercentage {
  uint64_t mask;
  int32_t val;
};
struct Pptx_CT_TLIterateData {
  uint64_t mask;
  union {
    Pptx_CT_TLIterateIntervalTime tmAbs;
    Pptx_CT_TLIterateIntervalPercentage tmPct;
  } data;
  uint32_t type;
  int32_t backwards;
};
struct Pptx_CT_TLCommonTimeNodeData {
  uint64_t mask;
  Pptx_CT_TLTimeConditionList stCondLst;
  Pptx_CT_TLTimeConditionList endCondLst;
  Pptx_CT_TLTimeCondition endSync;
  Pptx_CT_TLIterateData iterate;
  Pptx_CT_TimeNodeList *childTnLst;
  Pptx_CT_TimeNodeList *subTnLst;
  uint32_t id;
  int32_t presetID;
  uint32_t presetClass;
  int32_t presetSubtype;
  Pptx_Time dur;
  Pptx_Time repeatCount;
  Pptx_Time repeatDur;
  int32_t spd;
  int32_t accel;
  int32_t decel;
  int32_t autoRev;
  uint32_t restart;
  uint32_t fill;
  uint32_t syncBehavior;
  char *tmFilter;
  char *evtFilter;
  int32_t display;
  uint32_t masterRel;
  int32_t bldLvl;
  uint32_t grpId;
  int32_t afterEffect;
  uint32_t nodeType;
  int32_t nodePh;
};
struct Pptx_CT_TLTimeNodeParallel {
  uint64_t mask;
  Pptx_CT_TLCommonTimeNodeData cTn;
};
struct Pptx_CT_TLTimeNodeSequence {
  uint64_t mask;
  Pptx_CT_TLCommonTimeNodeData cTn;
  Pptx_CT_TLTimeConditionList prevCondLst;
  Pptx_CT_TLTimeConditionList nextCondLst;
  int32_t concurrent;
  uint32_t prevAc;
  uint32_t nextAc;
};
struct Pptx_CT_TLTimeNodeExclusive {
  uint64_t mask;
  Pptx_CT_TLCommonTimeNodeData cTn;
};
struct Pptx_CT_TLBehaviorAttributeNameList {
  uint64_t mask;
  Pptx_List num_attrName;
};
struct Pptx_CT_TLCommonBehaviorData {
  uint64_t mask;
  Pptx_CT_TLCommonTimeNodeData *cTn;
  Pptx_CT_TLTimeTargetElement tgtEl;
  Pptx_CT_TLBehaviorAttributeNameList attrNameLst;
  uint32_t additive;
  uint32_t accumulate;
  uint32_t xfrmType;
  char *from;
  char *to;
  char *by;
  char *rctx;
  uint32_t override;
};
struct Pptx_CT_TLTimeAnimateValueList {
  uint64_t mask;
  Pptx_List num_tav;
};
struct Pptx_CT_TLAnimateBehavior {
  uint64_t mask;
  Pptx_CT_TLCommonBehaviorData cBhvr;
  Pptx_CT_TLTimeAnimateValueList tavLst;
  char *by;
  char *from;
  char *to;
  uint32_t calcmode;
  uint32_t valueType;
};
struct Pptx_CT_TLAnimVariantBooleanVal {
  uint64_t mask;
  int32_t val;
};
struct Pptx_CT_TLAnimVariantIntegerVal {
  uint64_t mask;
  int32_t val;
};
struct Pptx_CT_TLAnimVariantFloatVal {
  float val;
};
struct Pptx_CT_TLAnimVariantStringVal {
  uint64_t mask;
  char *val;
};
struct Pptx_CT_TLAnimVariant {
  uint64_t mask;
  union {
    Pptx_CT_TLAnimVariantBooleanVal boolVal;
    Pptx_CT_TLAnimVariantIntegerVal intVal;
    Pptx_CT_TLAnimVariantFloatVal fltVal;
    Pptx_CT_TLAnimVariantStringVal strVal;
    uint32_t clrVal;
  } data;
};
struct Pptx_CT_TLTimeAnimateValue {
  uint64_t mask;
  Pptx_CT_TLAnimVariant val;
  Pptx_Time tm;
  char *fmla;
};
struct Pptx_CT_TLByRgbColorTransform {
  uint64_t mask;
  int32_t r;
  int32_t g;
  int32_t b;
};
struct Pptx_CT_TLByHslColorTransform {
  uint64_t mask;
  int32_t h;
  int32_t s;
  int32_t l;
};
struct Pptx_CT_TLByAnimateColorTransform {
  uint64_t mask;
  union {
    Pptx_CT_TLByRgbColorTransform rgb;
    Pptx_CT_TLByHslColorTransform hsl;
  } data;
};
struct Pptx_CT_TLAnimateColorBehavior {
  uint64_t mask;
  Pptx_CT_TLCommonBehaviorData cBhvr;
  Pptx_CT_TLByAnimateColorTransform by;
  uint32_t from;
  uint32_t to;
  uint32_t clrSpc;
  uint32_t dir;
};
struct Pptx_CT_TLAnimateEffectBehavior {
  uint64_t mask;
  Pptx_CT_TLCommonBehaviorData cBhvr;
  Pptx_CT_TLAnimVariant progress;
  uint32_t transition;
  char *filter;
  char *prLst;
};
struct Pptx_CT_TLPoint {
  uint64_t mask;
  int32_t x;
  int32_t y;
};
struct Pptx_CT_TLAnimateMotionBehavior {
  uint64_t mask;
  Pptx_CT_TLCommonBehaviorData cBhvr;
  Pptx_CT_TLPoint by;
  Pptx_CT_TLPoint from;
  Pptx_CT_TLPoint to;
  Pptx_CT_TLPoint rCtr;
  uint32_t origin;
  char *path;
  uint32_t pathEditMode;
  int32_t rAng;
  char *ptsTypes;
};
struct Pptx_CT_TLAnimateRotationBehavior {
  uint64_t mask;
  Pptx_CT_TLCommonBehaviorData cBhvr;
  int32_t by;
  int32_t from;
  int32_t to;
};
struct Pptx_CT_TLAnimateScaleBehavior {
  uint64_t mask;
  Pptx_CT_TLCommonBehaviorData cBhvr;
  Pptx_CT_TLPoint by;
  Pptx_CT_TLPoint from;
  Pptx_CT_TLPoint to;
  int32_t zoomContents;
  int32_t bounceEnd;
};
struct Pptx_CT_TLCommandBehavior {
  uint64_t mask;
  Pptx_CT_TLCommonBehaviorData cBhvr;
  uint32_t type;
  char *cmd;
};
struct Pptx_CT_TLSetBehavior {
  uint64_t mask;
  Pptx_CT_TLCommonBehaviorData cBhvr;
  Pptx_CT_TLAnimVariant to;
};
struct Pptx_CT_TLMediaNodeAudio {
  uint64_t mask;
  Pptx_CT_TLCommonMediaNodeData *cMediaNode;
  int32_t isNarration;
};
struct Pptx_CT_TLMediaNodeVideo {
  uint64_t mask;
  Pptx_CT_TLCommonMediaNodeData *cMediaNode;
  int32_t fullScrn;
};
struct Pptx_CT_TLCommonMediaNodeData {
  uint64_t mask;
  Pptx_CT_TLCommonTimeNodeData *cTn;
  Pptx_CT_TLTimeTargetElement tgtEl;
  int32_t vol;
  int32_t mute;
  uint32_t numSld;
  int32_t showWhenStopped;
};
struct Pptx_CT_TLTemplate {
  uint64_t mask;
  Pptx_CT_TimeNodeList tnLst;
  uint32_t lvl;
};

// The descriptors: one per attribute type, one per element type with its member table.
extern const Pptx_AttrType Pptx_AttrType_boolean;
extern const Pptx_AttrType Pptx_AttrType_int;
extern const Pptx_AttrType Pptx_AttrType_unsignedInt;
extern const Pptx_AttrType Pptx_AttrType_ST_TLTimeNodeID;
extern const Pptx_AttrType Pptx_AttrType_ST_ShapeID;
extern const Pptx_AttrType Pptx_AttrType_ST_Index;
extern const Pptx_AttrType Pptx_AttrType_ST_DrawingElementId;
extern const Pptx_AttrType Pptx_AttrType_ST_Percentage;
extern const Pptx_AttrType Pptx_AttrType_ST_PositivePercentage;
extern const Pptx_AttrType Pptx_AttrType_ST_PositiveFixedPercentage;
extern const Pptx_AttrType Pptx_AttrType_ST_FixedPercentage;
extern const Pptx_AttrType Pptx_AttrType_ST_Angle;
extern const Pptx_AttrType Pptx_AttrType_ST_TLTime;
extern const Pptx_AttrType Pptx_AttrType_ST_TLTimeAnimateValueTime;
extern const Pptx_AttrType Pptx_AttrType_string;
extern const Pptx_AttrType Pptx_AttrType_token;
extern const Pptx_AttrType Pptx_AttrType_CT_Color;
extern const Pptx_AttrType Pptx_AttrType_float;
extern const Pptx_AttrType Pptx_AttrType_ST_TLChartSubelementType;
extern const Pptx_AttrType Pptx_AttrType_CT_EmbeddedWAVAudioFile;
extern const Pptx_AttrType Pptx_AttrType_CT_AnimationElementChoice;
extern const Pptx_AttrType Pptx_AttrType_CT_AnimationGraphicalObjectBuildProperties;
extern const Pptx_AttrType Pptx_AttrType_ST_IterateType;
extern const Pptx_AttrType Pptx_AttrType_ST_TLTimeNodePresetClassType;
extern const Pptx_AttrType Pptx_AttrType_ST_TLTimeNodeRestartType;
extern const Pptx_AttrType Pptx_AttrType_ST_TLTimeNodeFillType;
extern const Pptx_AttrType Pptx_AttrType_ST_TLTimeNodeSyncType;
extern const Pptx_AttrType Pptx_AttrType_ST_TLTimeNodeMasterRelation;
extern const Pptx_AttrType Pptx_AttrType_ST_TLTimeNodeType;
extern const Pptx_AttrType Pptx_AttrType_ST_TLTriggerEvent;
extern const Pptx_AttrType Pptx_AttrType_ST_TLTriggerRuntimeNode;
extern const Pptx_AttrType Pptx_AttrType_ST_TLPreviousActionType;
extern const Pptx_AttrType Pptx_AttrType_ST_TLNextActionType;
extern const Pptx_AttrType Pptx_AttrType_ST_TLAnimateBehaviorCalcMode;
extern const Pptx_AttrType Pptx_AttrType_ST_TLAnimateBehaviorValueType;
extern const Pptx_AttrType Pptx_AttrType_ST_TLBehaviorAdditiveType;
extern const Pptx_AttrType Pptx_AttrType_ST_TLBehaviorAccumulateType;
extern const Pptx_AttrType Pptx_AttrType_ST_TLBehaviorTransformType;
extern const Pptx_AttrType Pptx_AttrType_ST_TLBehaviorOverrideType;
extern const Pptx_AttrType Pptx_AttrType_ST_TLAnimateColorSpace;
extern const Pptx_AttrType Pptx_AttrType_ST_TLAnimateColorDirection;
extern const Pptx_AttrType Pptx_AttrType_ST_TLAnimateEffectTransition;
extern const Pptx_AttrType Pptx_AttrType_ST_TLAnimateMotionBehaviorOrigin;
extern const Pptx_AttrType Pptx_AttrType_ST_TLAnimateMotionPathEditMode;
extern const Pptx_AttrType Pptx_AttrType_ST_TLCommandType;
extern const Pptx_AttrType Pptx_AttrType_ST_TLParaBuildType;
extern const Pptx_AttrType Pptx_AttrType_ST_TLDiagramBuildType;
extern const Pptx_AttrType Pptx_AttrType_ST_TLOleChartBuildType;

extern const Pptx_ElemChild Pptx_ElemChild_CT_SlideTiming[3];
extern const Pptx_ElemType Pptx_ElemType_CT_SlideTiming;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TimeNodeList[1];
extern const Pptx_ElemType Pptx_ElemType_CT_TimeNodeList;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TimeNodeList_Choice[13];
extern const Pptx_ElemType Pptx_ElemType_CT_TimeNodeList_Choice;
extern const Pptx_ElemChild Pptx_ElemChild_CT_BuildList[1];
extern const Pptx_ElemType Pptx_ElemType_CT_BuildList;
extern const Pptx_ElemChild Pptx_ElemChild_CT_BuildList_Choice[4];
extern const Pptx_ElemType Pptx_ElemType_CT_BuildList_Choice;
extern const Pptx_ElemChild Pptx_ElemChild_CT_ExtensionListModify[2];
extern const Pptx_ElemType Pptx_ElemType_CT_ExtensionListModify;
extern const Pptx_ElemChild Pptx_ElemChild_EG_ExtensionList[1];
extern const Pptx_ElemType Pptx_ElemType_EG_ExtensionList;
extern const Pptx_ElemChild Pptx_ElemChild_CT_Extension[1];
extern const Pptx_ElemType Pptx_ElemType_CT_Extension;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLTimeNodeParallel[1];
extern const Pptx_ElemType Pptx_ElemType_CT_TLTimeNodeParallel;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLTimeNodeSequence[6];
extern const Pptx_ElemType Pptx_ElemType_CT_TLTimeNodeSequence;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLTimeNodeExclusive[1];
extern const Pptx_ElemType Pptx_ElemType_CT_TLTimeNodeExclusive;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLCommonTimeNodeData[31];
extern const Pptx_ElemType Pptx_ElemType_CT_TLCommonTimeNodeData;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLTimeConditionList[1];
extern const Pptx_ElemType Pptx_ElemType_CT_TLTimeConditionList;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLTimeCondition[5];
extern const Pptx_ElemType Pptx_ElemType_CT_TLTimeCondition;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLTriggerTimeNodeID[1];
extern const Pptx_ElemType Pptx_ElemType_CT_TLTriggerTimeNodeID;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLTriggerRuntimeNode[1];
extern const Pptx_ElemType Pptx_ElemType_CT_TLTriggerRuntimeNode;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLIterateData[4];
extern const Pptx_ElemType Pptx_ElemType_CT_TLIterateData;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLIterateIntervalTime[1];
extern const Pptx_ElemType Pptx_ElemType_CT_TLIterateIntervalTime;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLIterateIntervalPercentage[1];
extern const Pptx_ElemType Pptx_ElemType_CT_TLIterateIntervalPercentage;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLTimeTargetElement[4];
extern const Pptx_ElemType Pptx_ElemType_CT_TLTimeTargetElement;
extern const Pptx_ElemChild Pptx_ElemChild_CT_Empty[1];
extern const Pptx_ElemType Pptx_ElemType_CT_Empty;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLShapeTargetElement[6];
extern const Pptx_ElemType Pptx_ElemType_CT_TLShapeTargetElement;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLSubShapeId[1];
extern const Pptx_ElemType Pptx_ElemType_CT_TLSubShapeId;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLOleChartTargetElement[2];
extern const Pptx_ElemType Pptx_ElemType_CT_TLOleChartTargetElement;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLTextTargetElement[2];
extern const Pptx_ElemType Pptx_ElemType_CT_TLTextTargetElement;
extern const Pptx_ElemChild Pptx_ElemChild_CT_IndexRange[2];
extern const Pptx_ElemType Pptx_ElemType_CT_IndexRange;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLCommonBehaviorData[11];
extern const Pptx_ElemType Pptx_ElemType_CT_TLCommonBehaviorData;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLBehaviorAttributeNameList[1];
extern const Pptx_ElemType Pptx_ElemType_CT_TLBehaviorAttributeNameList;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimateBehavior[7];
extern const Pptx_ElemType Pptx_ElemType_CT_TLAnimateBehavior;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLTimeAnimateValueList[1];
extern const Pptx_ElemType Pptx_ElemType_CT_TLTimeAnimateValueList;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLTimeAnimateValue[3];
extern const Pptx_ElemType Pptx_ElemType_CT_TLTimeAnimateValue;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimVariant[5];
extern const Pptx_ElemType Pptx_ElemType_CT_TLAnimVariant;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimVariantBooleanVal[1];
extern const Pptx_ElemType Pptx_ElemType_CT_TLAnimVariantBooleanVal;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimVariantIntegerVal[1];
extern const Pptx_ElemType Pptx_ElemType_CT_TLAnimVariantIntegerVal;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimVariantFloatVal[1];
extern const Pptx_ElemType Pptx_ElemType_CT_TLAnimVariantFloatVal;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimVariantStringVal[1];
extern const Pptx_ElemType Pptx_ElemType_CT_TLAnimVariantStringVal;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimateColorBehavior[6];
extern const Pptx_ElemType Pptx_ElemType_CT_TLAnimateColorBehavior;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLByAnimateColorTransform[2];
extern const Pptx_ElemType Pptx_ElemType_CT_TLByAnimateColorTransform;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLByRgbColorTransform[3];
extern const Pptx_ElemType Pptx_ElemType_CT_TLByRgbColorTransform;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLByHslColorTransform[3];
extern const Pptx_ElemType Pptx_ElemType_CT_TLByHslColorTransform;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimateEffectBehavior[5];
extern const Pptx_ElemType Pptx_ElemType_CT_TLAnimateEffectBehavior;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimateMotionBehavior[10];
extern const Pptx_ElemType Pptx_ElemType_CT_TLAnimateMotionBehavior;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLPoint[2];
extern const Pptx_ElemType Pptx_ElemType_CT_TLPoint;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimateRotationBehavior[4];
extern const Pptx_ElemType Pptx_ElemType_CT_TLAnimateRotationBehavior;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLAnimateScaleBehavior[6];
extern const Pptx_ElemType Pptx_ElemType_CT_TLAnimateScaleBehavior;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLCommandBehavior[3];
extern const Pptx_ElemType Pptx_ElemType_CT_TLCommandBehavior;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLSetBehavior[2];
extern const Pptx_ElemType Pptx_ElemType_CT_TLSetBehavior;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLMediaNodeAudio[2];
extern const Pptx_ElemType Pptx_ElemType_CT_TLMediaNodeAudio;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLMediaNodeVideo[2];
extern const Pptx_ElemType Pptx_ElemType_CT_TLMediaNodeVideo;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLCommonMediaNodeData[6];
extern const Pptx_ElemType Pptx_ElemType_CT_TLCommonMediaNodeData;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLBuildParagraph[11];
extern const Pptx_ElemType Pptx_ElemType_CT_TLBuildParagraph;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLTemplateList[1];
extern const Pptx_ElemType Pptx_ElemType_CT_TLTemplateList;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLTemplate[2];
extern const Pptx_ElemType Pptx_ElemType_CT_TLTemplate;
extern const Pptx_ElemChild Pptx_ElemChild_AG_TLBuild[3];
extern const Pptx_ElemType Pptx_ElemType_AG_TLBuild;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLBuildDiagram[2];
extern const Pptx_ElemType Pptx_ElemType_CT_TLBuildDiagram;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLOleBuildChart[3];
extern const Pptx_ElemType Pptx_ElemType_CT_TLOleBuildChart;
extern const Pptx_ElemChild Pptx_ElemChild_CT_TLGraphicalObjectBuild[2];
extern const Pptx_ElemType Pptx_ElemType_CT_TLGraphicalObjectBuild;
