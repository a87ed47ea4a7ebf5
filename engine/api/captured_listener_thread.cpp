/*
 * Moves selected frames from the streaming thread to the caller's listener through a fixed pool of
 * records that cycle between a free queue and a ready queue. QueueImage takes a free record, fills
 * it and pushes it onto the ready queue, then sets the data flag and signals the event. Run pops
 * ready records, Deliver calls OnSelectedImage and then OnCorvaneTemplate, and the record goes
 * back to the free queue. Resume, the first pause wake and a stop all return queued records
 * unsent. A resume counter lets a one-shot delivery tell that its run was restarted.
 */
#include "engine/api/captured_listener_thread.h"

#include <cstring>

#include "engine/api/watermark_tables.h"
#include "engine/selection/image_value.h"
#include "template/compare_entries.h"
#include "template/ticket_receipt.h"

namespace Corvane {

namespace {

// The frame size reported to the listener in IRIS_IMAGE_INFO.
constexpr std::int32_t kImageWidth = CImage640x480::Width;
constexpr std::int32_t kImageHeight = CImage640x480::Height;

// The thread object whose Run the calling thread executes.
thread_local const CCapturedListenerThread* t_runningListener = nullptr;

IRIS_TEMPLATE TemplateOf(std::uint8_t* data, std::int32_t length)
{
    // The first field is the structure size; the data is pointed to, not copied, so it lives only
    // as long as its record or split.
    return IRIS_TEMPLATE{static_cast<std::int32_t>(sizeof(IRIS_TEMPLATE)), data, length};
}

}  // namespace

// The array owns the records; both queues hold only pointers into it.
CCapturedListenerThread::CCapturedListenerThread() : m_records(new CFrameRecord[kRecordCount])
{
    m_watermark.Build(kGreyImageWatermarkRuns, kGreyImageWatermarkCount, false);
    // All kRecordCount records start on the free queue.
    for (int i = 0; i < kRecordCount; ++i) m_free.GiveBack(&m_records[i]);
}

CCapturedListenerThread::~CCapturedListenerThread()
{
    Stop();
    // A thread left running may still hold a record: its records are never freed.
    if (m_thread.WasAbandoned() || IsOwnThread()) m_records.release();
}

// Run sets the thread-local on entry, so this is true only on the thread executing this object's
// Run.
bool CCapturedListenerThread::IsOwnThread() const { return t_runningListener == this; }

void CCapturedListenerThread::WaitForEnd()
{
    Platform::CThread* thread = m_thread.GetHandle();
    // A thread that never started returns at once.
    if (thread->IsStarted()) thread->WaitForEnd(Platform::kInfinite);
}

bool CCapturedListenerThread::Start(CVextor3Listener* listener, void* context, ICapturedListener* captured)
{
    std::lock_guard<std::recursive_mutex> guard(m_transition);
    if (listener == nullptr || captured == nullptr || !CanStart()) return false;
    m_listener = listener;
    m_context = context;
    m_captured = captured;
    return StartPaused("capture listener");
}

void CCapturedListenerThread::Resume(bool oneShot)
{
    std::lock_guard<std::recursive_mutex> guard(m_transition);
    // Outside the started or paused state the call is ignored and the one-shot flag is kept.
    if (!CanResume()) return;
    // Stored before the thread is woken, so its first delivery sees the new flag.
    m_oneShot = oneShot;
    CPausableWorker::Resume();
}

void CCapturedListenerThread::OnResume()
{
    // Frames queued before the resume are discarded, and the counter moves on so older deliveries
    // can tell.
    m_ready.ReturnAllTo(m_free);
    ++m_generation;
}

void CCapturedListenerThread::OnStopped() { m_ready.ReturnAllTo(m_free); }

bool CCapturedListenerThread::QueueImage(const SelectionValue& value, bool enrol)
{
    // Null when all records are in use; the frame is then dropped.
    CFrameRecord* record = m_free.TakeFree();
    if (record == nullptr) return false;
    if (enrol && value.enrolTemplate) CopyBlock(*value.enrolTemplate, record->enrolTemplate);
    if (value.matchTemplate) CopyBlock(*value.matchTemplate, record->matchTemplate);
    record->enrol = enrol;
    // Copies record->image.count bytes, so the source must hold at least that many; nothing is
    // copied when either buffer is missing.
    if (value.grey && value.grey->data && record->image.data)
        std::memcpy(record->image.data, value.grey->data, record->image.count);
    record->irisX = value.irisX;
    record->irisY = value.irisY;
    record->irisRadius = value.irisRadius;
    // A record that cannot be queued goes back, so the pool never loses one.
    if (!m_ready.Push(record)) {
        m_free.GiveBack(record);
        return false;
    }
    Vextor3Camera::IEvent* event = m_thread.GetEvent();
    // The flag is set before the event so the woken thread finds it.
    event->SetFlags(kThreadFlagData);
    event->Set();
    return true;
}

std::uint32_t CCapturedListenerThread::Run(void*)
{
    t_runningListener = this;
    Vextor3Camera::IEvent* event = m_thread.GetEvent();
    bool wasPaused = false;
    for (;;) {
        if (event->Wait(kInfiniteTimeout) != kEventSignalled) break;
        const std::uint32_t flags = event->TestFlags(kThreadFlagQuit | kThreadFlagPause);
        if (flags & kThreadFlagQuit) break;
        if (flags & kThreadFlagPause) {
            // Only the first wake of a pause discards queued records; later pause wakes leave the
            // queues alone.
            if (!wasPaused) m_ready.ReturnAllTo(m_free);
            wasPaused = true;
            continue;
        }
        // The resume's signal and the first queued record's signal may have merged into this one wake,
        // so the data flag is looked at even right after a pause.
        wasPaused = false;
        // A wake without data, such as a plain resume, just waits again; clearing the flag stops
        // later empty wakes from re-reading the queue.
        if (!event->TestAndClearFlags(kThreadFlagData)) continue;

        while (CFrameRecord* record = m_ready.Pop()) {
            if (m_listener == nullptr) {
                m_free.GiveBack(record);
                continue;
            }
            // Read before the callbacks, which may resume or restart the run and change both
            // values.
            const bool oneShot = m_oneShot;
            const std::uint64_t generation = m_generation;
            const bool delivered = Deliver(*record, oneShot);
            if (!delivered) {
                m_free.GiveBack(record);
                return 0;  // stopped from inside a callback
            }
            if (oneShot) {
                // A one-shot run pauses both threads, drops the frames that queued up meanwhile
                // and goes back to waiting.
                PauseAfterDelivery(generation);
                m_ready.ReturnAllTo(m_free);
                m_free.GiveBack(record);
                break;
            }
            m_free.GiveBack(record);
            // Quit is checked between records, so a stop need not wait for the whole queue.
            if (event->TestFlags(kThreadFlagQuit)) return 0;
        }
    }
    return 0;
}

bool CCapturedListenerThread::Deliver(CFrameRecord& record, bool oneShot)
{
    Vextor3Camera::IEvent* event = m_thread.GetEvent();
    IRIS_IMAGE_INFO image{record.image.data, kImageWidth, kImageHeight, record.irisX, record.irisY, record.irisRadius};
    if (oneShot) m_captured->OnCaptured();
    // The watermark is drawn in place after OnCaptured, so the listener receives the marked image.
    m_watermark.Apply(record.image.data, record.image.count, CPreviewOverlay::kModeGrey);
    m_listener->OnSelectedImage(&image, m_context);
    // A stop asked for during OnSelectedImage skips the template callback.
    if (event->TestFlags(kThreadFlagQuit)) return false;

    TEMPLATE_INFO info;
    // Zeroed so that the fields a path does not fill, Ticket and Receipt for a match or Match for
    // an enrolment, stay empty.
    std::memset(&info, 0, sizeof info);
    info.cbSize = static_cast<std::int32_t>(sizeof(TEMPLATE_INFO));
    SplitRecord* split = nullptr;
    if (record.enrol) {
        // If no split can be made, the listener still gets OnCorvaneTemplate, with
        // kTemplateFailed.
        split = NewSplitRecord(kEngineTurnMode, kEngineSplitIndex);
        if (split == nullptr) {
            info.nResult = kTemplateFailed;
        } else {
            const TemplateBuffer enrolment{record.enrolTemplate.data, static_cast<std::int32_t>(record.enrolTemplate.count)};
            info.nResult = SplitEnrolTemplate(&enrolment, split);
            if (info.nResult == kTemplateOk) {
                // Ticket and receipt point into the split, which is freed right after
                // OnCorvaneTemplate returns.
                info.Ticket = TemplateOf(split->ticket->data, split->ticket->length);
                info.Receipt = TemplateOf(split->receipt->data, split->receipt->length);
            }
        }
    } else {
        info.Match = TemplateOf(record.matchTemplate.data, static_cast<std::int32_t>(record.matchTemplate.count));
    }
    m_listener->OnCorvaneTemplate(&info, m_context);
    // Called on every path, with null when no split was made.
    FreeSplitRecord(split);
    return true;
}

void CCapturedListenerThread::PauseAfterDelivery(std::uint64_t generation)
{
    std::lock_guard<std::recursive_mutex> guard(m_transition);
    // A run restarted from inside the callbacks (Stop and Start) is not paused by the delivery of the old one.
    if (m_generation != generation) return;
    m_captured->PauseThreads();
    m_thread.GetEvent()->SetFlags(kThreadFlagPause);
}

}  // namespace Corvane
