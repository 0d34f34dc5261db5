// The task record.
#include "plugins/video/tasks/list/task_record.h"

#include <cstdlib>
#include <ctime>

#include "plugins/video/tasks/list/task_list.h"

// Members are initialised in the order the class declares them, so progressTimer copies the clock
// before m_clock moves it away. Declaring m_clock first would hand the timer an emptied function.
SaTaskContext::SaTaskContext(std::string u, MillisecondClock clock)
    : url(std::move(u)), created(int64_t(std::time(nullptr))), progressTimer(clock), m_clock(std::move(clock)) {}

SaTaskContext::~SaTaskContext() {
    if (finishedEvent) finishedEvent->Fire();
}

void SaTaskContext::AddNotification(const sa::Notification& line) {
    switch (line.kind) {
    case sa::Notification::WARNING:
        hasWarnings = true;
        lines.push_back(line);
        break;
    case sa::Notification::ERROR:
        errorText = line.text;
        lines.push_back(line);
        break;
    case sa::Notification::CANONICAL: url = line.text; break;
    case sa::Notification::LENGTH: length = double(float(std::strtod(line.text.c_str(), nullptr))); break;
    default: break;
    }
}

std::string SaTaskContext::GetProperty(sa::Property kind) const {
    const auto it = properties.find(kind);
    return it == properties.end() ? std::string() : it->second;
}

void SaTaskContext::SetProperty(sa::Property kind, const std::string& text) {
    if (state != kStarted || GetProperty(kind) == text) return;
    properties[kind] = text;
    // The text is stored before the signal, so a listener reads the new value. shared_from_this
    // needs a shared_ptr to hold the record; a record without an owner never gets that far.
    if (auto owner = m_owner.lock()) owner->EmitChanged(shared_from_this(), WhatChanged::properties);
}

void SaTaskContext::EnableProgress(bool on) {
    progress = on ? std::make_shared<sa::Progress>() : nullptr;
    // A fresh estimator forgets the old samples and the last byte total, so a new transfer may
    // start again from zero.
    transferSpeed = on ? std::make_shared<TransferSpeed>(m_clock) : nullptr;
    if (on) progressTimer.Start();
    timing = on;
}
