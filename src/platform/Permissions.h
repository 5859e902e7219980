#pragma once
// The four permissions the island needs. Each answer is a probe that asks
// the user nothing.
namespace brim {

class Permissions {
 public:
  virtual ~Permissions() = default;
  virtual bool accessibility() const = 0;  // may read other applications' trees
  virtual bool screenCapture() const = 0;
  virtual bool camera() const = 0;
  virtual bool calendar() const = 0;  // full access, not write-only
};

class FakePermissions final : public Permissions {
 public:
  bool a11y = true, capture = true, cam = true, cal = true;
  bool accessibility() const override { return a11y; }
  bool screenCapture() const override { return capture; }
  bool camera() const override { return cam; }
  bool calendar() const override { return cal; }
};

}  // namespace brim
