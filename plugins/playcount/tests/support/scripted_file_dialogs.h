// File dialogs for the statistics tests: the dialog service answers each run
// with the next scripted path (an empty one is a cancel) and records whether
// it was asked to open or to save, and with which title. Header only.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "sdk/service/service_values.h"
#include "sdk/ui/file_dialog.h"

namespace playcount_test {

class scripted_file_dialogs : public tlyn::fileDialogProvider {
public:
    class setup : public tlyn::fileDialogSetup {
    public:
        explicit setup(scripted_file_dialogs& owner, const char* kind) : m_owner(owner), m_kind(kind) {}
        void setTitle(const char* t) override { m_title = t; }
        void setMultiSelect(int) override {}
        void setFileTypes(const char*) override {}
        void setDefaultType(int) override {}
        void setDefaultExtension(const char*) override {}
        void setDirectory(const char*) override {}
        void setFileName(const char*) override {}
        void setParent(platform::window_handle) override {}
        void reserved() override {}
        void run(const tlyn::fileDialogNotify::ptr& notify) override {
            tlyn::array::ptr result = runSync();
            if (result.is_valid())
                notify->dialogDone(result);
            else
                notify->dialogCancelled();
        }
        bool query() override { return false; }
        tlyn::array::ptr runSync() override {
            m_owner.asked.push_back(m_kind + ":" + m_title);
            std::string path;
            if (!m_owner.paths.empty()) {
                path = m_owner.paths.front();
                m_owner.paths.pop_front();
            }
            if (path.empty()) return {};
            return tlyn::makeArrayFixed({tlyn::makeString(path.c_str())});
        }

    private:
        scripted_file_dialogs& m_owner;
        std::string m_kind;
        std::string m_title;
    };

    service_ptr setupOpen() override { return new service_impl_t<setup>(*this, "open"); }
    service_ptr setupSave() override { return new service_impl_t<setup>(*this, "save"); }
    service_ptr setupFolder() override { return new service_impl_t<setup>(*this, "folder"); }
    service_ptr setupAddLocation() override { return new service_impl_t<setup>(*this, "location"); }
    service_ptr setupSavePlaylist() override { return new service_impl_t<setup>(*this, "playlist"); }

    // Native paths to answer with, in order; "" cancels.
    std::deque<std::string> paths;
    // "open:<title>" or "save:<title>" per dialog shown.
    std::vector<std::string> asked;
};

} // namespace playcount_test
