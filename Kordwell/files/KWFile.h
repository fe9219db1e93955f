#pragma once
// The engine file object. A file knows where its bytes are (a member of a packed
// volume, or a loose file in the data folder), how big it is and which heap its
// buffer comes from; the load queue reads it through the audio library's
// asynchronous reader and calls OnLoaded when the bytes are in. Subclasses decide
// where the buffer goes and what happens on completion.
//
// Files hand the address of their data field to the heap (the block's owner), so a
// file object lives in an engine heap (new) or is a static, never on the stack.
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/core/KWList.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWString.h"

#include <cstdint>

class KWHeap;

// One of a file's four read sections.
struct KWFileSection {
    const char* m_pSource;  // volume or loose-file name (text owned elsewhere)
    int32_t m_Offset;
    int8_t m_Packed;        // 1: a member of a packed volume
};

// Where to read a file; one per named file, allocated from the engine heap.
struct KWFileRequest {
    KWFileSection m_Sections[4];
    int32_t m_Size;        // bytes to read; 0: from the index or the disk
    int32_t m_BaseOffset;  // added to every section offset
    int32_t m_RequestId;   // active slot in bits 0-7, read serial in bits 8-31
    void* m_pReadBuffer;   // the heap block being filled
    uint32_t m_DataSize;   // bytes of the file in the buffer (the size before rounding)

    void Reset(int32_t size, int32_t baseOffset);
};

class KWFile : public KWObject {
public:
    enum State : int32_t {
        NotLoaded = 0,
        Queued = 1,
        Loading = 2,
        Loaded = 3,
        DeLoading = 4,
        Failed = 5,
        NotFound = 6,
        Stopping = 7,
        Stopped = 8,
    };

    static const KWClassRecord s_Class;

    KWFile()
    {
        m_ListNode.m_pOwnerOrData = this;
        Init();
    }
    KWFile(const char* name, int32_t size = 0, int32_t baseOffset = 0);
    KWFile(const KWString& name, int32_t size = 0, int32_t baseOffset = 0);
    KWFile(const KWFile&) = delete;
    KWFile& operator=(const KWFile&) = delete;

    virtual const KWClassRecord* GetClass() const { return &s_Class; }
    // Cancels any read of the file, then frees its data and request.
    virtual ~KWFile();
    // Allocates the buffer in the Default Heap and starts the read; false when that failed.
    virtual bool Read();
    // Takes over the finished buffer; false rejects the data.
    virtual bool OnLoaded();
    // Gives the data up; true.
    virtual bool Release();

    void Init();
    // Frees the old request and makes a new one, its sections filled from the mounted
    // indexes (or the loose file of that name). Out of memory stops the program.
    void SetName(const KWString& name, int32_t size = 0, int32_t baseOffset = 0);
    // The index entry's size when one is present, else the loose file's size, else 0.
    uint32_t QuerySize() const;
    // Frees old data, finds the size, allocates the buffer in the heap (top end,
    // 128-byte alignment) and starts the read. False when the size is unknown (state
    // NotFound), the memory runs short (out-of-memory flag set) or the read cannot be
    // asked for (state NotFound: the file cannot be read at all).
    bool ReadIntoHeap(KWHeap* heap);
    // The finished buffer becomes the file's data (the heap block records the data
    // field as its owner).
    void AdoptReadBuffer();
    void FreeData();
    // The reader reports this request's read finished with all its data.
    bool IsReadDone() const;
    // The reader reports this request's read failed.
    bool IsReadFailed() const;

    const char* GetName() const { return m_Name.IsEmpty() ? "KWFile Not initialised" : m_Name.Text(); }
    void* GetData() const { return m_pData; }
    // Bytes of the file held in the data (0 without data).
    uint32_t GetDataSize() const { return m_pData && m_pRequest ? m_pRequest->m_DataSize : 0; }
    int32_t GetState() const { return m_State; }
    static const char* StateName(int32_t state);

    static KWFile* FromListNode(KWListNode* node);

    // Membership in the queue's pending or loaded list; its data word is the file.
    KWListNodeEx m_ListNode;
    KWFileRequest* m_pRequest = nullptr;
    KWString m_Name;
    void* m_pData = nullptr;
    int32_t m_State = NotLoaded;
    // The requested priority, stored inverted; passed unchanged to the reader.
    int32_t m_Priority = 0;
};
