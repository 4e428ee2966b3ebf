#pragma once

#include "AudioSettings.h"
#include "TovoCard.h"

class ClampedLabel;
class PickerBox;
class QLabel;
class ResultList;
class ScrollList;
class ToolModel;
class TovoButton;

// The right card: output format, quality and loudness, where the files go, the results
// of the last extraction and the Start Extraction button at the bottom.
class SettingsCard : public TovoCard {
    Q_OBJECT

public:
    explicit SettingsCard(ToolModel& model, QWidget* parent = nullptr);

    // Brings every control in line with the model.
    void refresh();

    // Puts the focus on the results of an extraction that has just finished
    // and has the summary read out.
    void presentResults();
    // Where the focus rests when nothing else claims it: "Start Extraction",
    // while it can be pressed.
    QWidget* restingFocus() const;

    // The line under the quality picker: the bit rate and codec of a lossy
    // format, or what Original or Speech does with the chosen format.
    static QString qualityCaption(const AudioSettings& settings);

private:
    QWidget* pickerRow(const QString& title, PickerBox* picker);

    ToolModel& model_;
    PickerBox* format_;
    PickerBox* quality_;
    PickerBox* rate_;
    PickerBox* bits_;
    PickerBox* loudness_;
    QWidget* rateRow_;
    QWidget* bitsRow_;
    ClampedLabel* bitRate_;
    ClampedLabel* loudnessCaption_;
    ScrollList* output_;
    ClampedLabel* destination_;
    TovoButton* reset_;
    QLabel* summary_;
    ResultList* results_;
    TovoButton* reveal_;
    TovoButton* start_;
};
