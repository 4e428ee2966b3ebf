#pragma once

#include "Uuid.h"

#include <functional>
#include <string>
#include <utility>

// The modal sheet over the window: a running task or a report. Each new sheet
// gets a fresh id, so the presentation can tell a new sheet from an updated one.
class WorkSheet {
public:
    explicit WorkSheet(std::string title, std::string detail = {}, bool working = false)
        : detail(std::move(detail)), working(working), id_(Uuid::random()), title_(std::move(title))
    {
    }

    const Uuid& id() const { return id_; }
    const std::string& title() const { return title_; }

    std::string detail;
    bool working;
    std::string actionTitle;
    std::function<void()> action;

private:
    Uuid id_;
    std::string title_;
};
