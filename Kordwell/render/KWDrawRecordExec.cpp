/*
 * Reports each record handed to an executor to the drawing listener, with the executor's name as
 * the event and the record's address as the object. The record itself is neither read nor changed
 * here, and while g_DrawStandInListener is null a call has no effect.
 */
#include "Kordwell/render/KWDrawRecordExec.h"

#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWDrawStandInLog.h"

KWDrawStandInListener g_DrawStandInListener = nullptr;

void KWDrawRecordExec::DrawRecordShader(KWDrawRecord* r) { KWDrawStandInLog("DrawRecordShader", r); }
void KWDrawRecordExec::DrawRecordShaderShadowStage(KWDrawRecord* r) { KWDrawStandInLog("DrawRecordShaderShadowStage", r); }
void KWDrawRecordExec::DrawRecordFixed(KWDrawRecord* r) { KWDrawStandInLog("DrawRecordFixed", r); }
void KWDrawRecordExec::DrawRecordFixedShadowStage(KWDrawRecord* r) { KWDrawStandInLog("DrawRecordFixedShadowStage", r); }
void KWDrawRecordExec::DrawRecordReflection(KWDrawRecord* r) { KWDrawStandInLog("DrawRecordReflection", r); }
void KWDrawRecordExec::DrawRecordProjectedReflection(KWDrawRecord* r)
{
    KWDrawStandInLog("DrawRecordProjectedReflection", r);
}
