#pragma once
// Activation functions applied in place to blocks of floats, the config record a model file
// describes them with, and the process-wide table of shared instances by name.
//
// The table, the fast-tanh switch and the lookup-table switches are process-wide and unguarded:
// set them before models are built and while no network processes. Layers keep their own
// shared pointer, so a later switch does not change a built layer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

namespace nam::activations
{
enum class ActivationType : std::int32_t
{
    Tanh = 0,
    Hardtanh = 1,
    Fasttanh = 2,
    ReLU = 3,
    LeakyReLU = 4,
    PReLU = 5,
    Sigmoid = 6,
    SiLU = 7,
    Hardswish = 8,
    LeakyHardtanh = 9,
    Softsign = 10
};

struct ActivationConfig
{
    ActivationType type = ActivationType::Tanh;
    std::optional<float> negative_slope;
    std::optional<std::vector<float>> negative_slopes;
    std::optional<float> min_val;
    std::optional<float> max_val;
    std::optional<float> min_slope;
    std::optional<float> max_slope;

    static ActivationConfig simple (ActivationType type);
    // A name string or an object with "type" and its parameters. Throws std::runtime_error
    // "Unknown activation type: NAME", "Invalid activation config: expected string or object",
    // or a message naming a missing or mistyped member; rejects an empty PReLU slope list.
    static ActivationConfig from_json (const nlohmann::json& j);
};

// tanh and sigmoid as every activation computes them: rational approximations within a few
// float ulps of the library functions, written so that block loops vectorise.
float tanh_accurate (float x);
float sigmoid (float x);
float swish (float x);
float fast_tanh (float x);

class Activation
{
public:
    virtual ~Activation() = default;
    // Channels × frames, column-major. PReLU uses row c's slope for every element of row c.
    virtual void apply (Eigen::MatrixXf& matrix) { apply (matrix.data(), matrix.size()); }
    // Whole columns of a column-major matrix are one contiguous run of floats.
    virtual void apply (Eigen::Block<Eigen::MatrixXf, -1, -1, true> block) { apply (block.data(), block.size()); }
    virtual void apply (Eigen::Block<Eigen::MatrixXf> block) { apply (block.data(), block.size()); }
    virtual void apply (float* data, long size) { (void) data; (void) size; }

    // Channel-aware form for a block of `rows` channels: only PReLU depends on the row.
    virtual void applyColumns (float* data, long rows, long cols) { apply (data, rows * cols); }

    static std::shared_ptr<Activation> get_activation (const std::string& name);
    static std::shared_ptr<Activation> get_activation (const ActivationConfig& config);
    static void enable_fast_tanh();
    static void disable_fast_tanh();
    // Throws for a name other than "Tanh", "Sigmoid" or "SiLU" and for fewer than 2 entries or
    // an empty or non-finite range.
    static void enable_lut (const std::string& name, float min_x, float max_x, std::uint64_t size);
    static void disable_lut (const std::string& name);

    static bool using_fast_tanh;

protected:
    static std::unordered_map<std::string, std::shared_ptr<Activation>>& table();
};

class ActivationTanh : public Activation
{
public:
    using Activation::apply;
    void apply (float* data, long size) override;
};

class ActivationHardTanh : public Activation
{
public:
    using Activation::apply;
    void apply (float* data, long size) override;
};

class ActivationFastTanh : public Activation
{
public:
    using Activation::apply;
    void apply (float* data, long size) override;
};

class ActivationReLU : public Activation
{
public:
    using Activation::apply;
    void apply (float* data, long size) override;
};

class ActivationLeakyReLU : public Activation
{
public:
    explicit ActivationLeakyReLU (float slope = 0.01f) : negative_slope (slope) {}
    using Activation::apply;
    void apply (float* data, long size) override;
    float negative_slope;
};

class ActivationPReLU : public Activation
{
public:
    explicit ActivationPReLU (std::vector<float> slopes) : negative_slopes (std::move (slopes)) {}
    void apply (Eigen::MatrixXf& matrix) override { applyColumns (matrix.data(), matrix.rows(), matrix.cols()); }
    using Activation::apply;
    void apply (float* data, long size) override;
    void applyColumns (float* data, long rows, long cols) override;
    std::vector<float> negative_slopes;
};

class ActivationSigmoid : public Activation
{
public:
    using Activation::apply;
    void apply (float* data, long size) override;
};

class ActivationSwish : public Activation
{
public:
    using Activation::apply;
    void apply (float* data, long size) override;
};

class ActivationHardSwish : public Activation
{
public:
    using Activation::apply;
    void apply (float* data, long size) override;
};

class ActivationLeakyHardTanh : public Activation
{
public:
    ActivationLeakyHardTanh (float minVal = -1.0f, float maxVal = 1.0f, float minSlope = 0.01f, float maxSlope = 0.01f)
        : min_val (minVal), max_val (maxVal), min_slope (minSlope), max_slope (maxSlope) {}
    using Activation::apply;
    void apply (float* data, long size) override;
    float min_val, max_val, min_slope, max_slope;
};

class ActivationSoftsign : public Activation
{
public:
    using Activation::apply;
    void apply (float* data, long size) override;
};

class FastLUTActivation : public Activation
{
public:
    FastLUTActivation (float min_x, float max_x, std::uint64_t size, float (*function) (float));
    using Activation::apply;
    void apply (float* data, long size) override;
    float lookup (float x) const;

private:
    float min_x, max_x, step, inv_step;
    std::uint64_t size;
    std::vector<float> table;
};
} // namespace nam::activations
