#pragma once
// The record executors the views call: stand-ins until draw-record execution lands.
// Each tells the drawing stand-in recorder which executor drew which record.
struct KWDrawRecord;

struct KWDrawRecordExec {
    static void DrawRecordShader(KWDrawRecord* record);
    static void DrawRecordShaderShadowStage(KWDrawRecord* record);
    static void DrawRecordFixed(KWDrawRecord* record);
    static void DrawRecordFixedShadowStage(KWDrawRecord* record);
    static void DrawRecordReflection(KWDrawRecord* record);
    static void DrawRecordProjectedReflection(KWDrawRecord* record);
};
