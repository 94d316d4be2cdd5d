#pragma once
// The five options the window's controls hold, as the exchange reads them at
// a click and the settings store keeps them. Texts are UTF-8.

#include <string>

namespace facts {

class Options {
 public:
  virtual ~Options() = default;
  virtual bool UseProxy() const = 0;             // CheckBox1 ticked
  virtual std::string ProxyPort() const = 0;     // Edit3 text
  virtual std::string ProxyAddress() const = 0;  // Edit2 text
  virtual bool SummerTime() const = 0;           // CheckBox2 ticked
  virtual int ZoneIndex() const = 0;             // ComboBox1 item index, -1 for none
};

}  // namespace facts
