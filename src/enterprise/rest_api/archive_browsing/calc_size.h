#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <string>

#include <json/value.h>

#include "core/common/error.h"
#include "core/common/string.h"
#include "core/sessions/session.h"
#include "core/sessions/session_object.h"
#include "file/dir.h"

namespace ArchiveBrowsing
{

// The statistics of one item of an opened backup, computed on a thread of its own and kept in the
// browsing session under the item's path.
class CalcSize : public Core::Sessions::SessionObject
{
public:
    // Opens its own handle on the backup's root; a failure there becomes the calculation's error.
    CalcSize(const std::string& stateId, ri_dir& view, const std::string& path);
    ~CalcSize() override;

    // Starts the calculation thread; called once, right after construction.
    void Start();
    // The thread's work: the item JSON of the path, or the failure.
    void GetFileInfo(const Common::String& path);
    // Whether the thread has finished; never waits.
    bool IsReady();
    // The result, or the stored failure raised; meaningful once IsReady answers true.
    Json::Value GetResult();
    // Stops the walk, waits for the thread and releases the handle.
    void Shutdown() override;

    const std::string& GetStateId() const { return stateId_; }

private:
    std::string stateId_;
    std::string path_;
    std::atomic<bool> stop_{false};
    Json::Value result_;
    Common::Error error_;
    std::unique_ptr<ri_dir> view_;
    std::future<void> future_;
};

// Appends a finished calculation's result (unless null) or raises its failure; a running one sets pending.
void PollCalcSize(const std::shared_ptr<CalcSize>& calculation, Json::Value& items, bool& pending);

// The session-object name of an item's calculation: its path.
std::string MakeCalcSizeStateId(const std::string& path);

// The calculation stored under that name, or null when there is none or the object is of another kind.
std::shared_ptr<CalcSize> LoadCalcSize(const std::string& stateId, Core::Sessions::Session& session);

// Whether another kind of session object is stored under that name (the opened backup, the listing task).
bool IsNameOfOtherObjects(const std::string& name);

// Stores the calculation under its name, replacing an earlier calculation of that name; any other object
// of that name, a name of another kind of object, or a refusal of the session, fails with 0x290000F.
void SaveStateCalcSize(std::unique_ptr<CalcSize> calculation, Core::Sessions::Session& session);

} // namespace ArchiveBrowsing
