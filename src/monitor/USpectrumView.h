#pragma once
// The small spectrum display of the listening bar: the band magnitudes of the
// audio that plays, drawn as one line. Cleared when switched off.
#include <QWidget>
#include <vector>

class TSpectrumView : public QWidget {
  Q_OBJECT

 public:
  explicit TSpectrumView(QWidget* parent = nullptr);
  void SetActive(bool active);
  bool Active() const { return active_; }
  // Magnitudes 0..1, one per band; ignored while switched off.
  void SetData(std::vector<float> bands);
  const std::vector<float>& Data() const { return bands_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool active_ = false;
  std::vector<float> bands_;
};
