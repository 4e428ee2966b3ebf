#pragma once

#include "platform/desktop/DesktopServices.h"

#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

// Stands in for the user at the desktop: panels answer what the test queued,
// in order, and every call is recorded. A panel with nothing queued fails the
// test loudly rather than block.
class ScriptedDesktop : public desktop::DesktopServices {
public:
    std::deque<desktop::PanelResult> videoAnswers;
    std::deque<desktop::PanelResult> folderAnswers;
    std::vector<desktop::FolderPanelOptions> folderPanels; // options of every folder panel shown
    int videoPanels = 0;
    std::vector<std::filesystem::path> unwritable;          // folders reported as not writable
    std::vector<std::filesystem::path> writabilityChecks;
    std::vector<std::vector<std::filesystem::path>> reveals;
    std::vector<std::string> webAddresses;
    int beeps = 0;
    std::vector<std::pair<QWidget*, desktop::ActivationToken>> activations;
    std::string version = "1.1";

    desktop::PanelResult chooseVideos() override
    {
        ++videoPanels;
        return next(videoAnswers, "video");
    }
    desktop::PanelResult chooseFolder(const desktop::FolderPanelOptions& options) override
    {
        folderPanels.push_back(options);
        return next(folderAnswers, "folder");
    }
    bool isWritableFolder(const std::filesystem::path& folder) override
    {
        writabilityChecks.push_back(folder);
        for (const auto& f : unwritable)
            if (f == folder)
                return false;
        return true;
    }
    void reveal(const std::vector<std::filesystem::path>& files) override { reveals.push_back(files); }
    void openWebAddress(const std::string& address) override { webAddresses.push_back(address); }
    void beep() override { ++beeps; }
    void activate(QWidget* window, const desktop::ActivationToken& token) override
    {
        activations.emplace_back(window, token);
    }
    std::string versionText() override { return version; }

    static desktop::PanelResult confirm(std::vector<std::filesystem::path> paths) { return {true, std::move(paths)}; }
    static desktop::PanelResult cancelled() { return {false, {}}; }

private:
    static desktop::PanelResult next(std::deque<desktop::PanelResult>& answers, const char* kind)
    {
        if (answers.empty())
            throw std::logic_error(std::string("a ") + kind + " panel opened that the test did not expect");
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};
