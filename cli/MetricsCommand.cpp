// qrnctl metrics: the driver as seen through the four entry points, in Prometheus' text
// exposition format (as node_exporter's textfile collector reads it). Only what can be read
// without changing the driver's counters: the presence check, the capabilities and the totals.
// The names follow qrngd's own metrics where the fact is the same (requests_total by operation).
#include <vector>

#include "cli/DriverFacts.h"
#include "cli/Report.h"

namespace qrnctl {
namespace {

struct Sample {
  std::string labels;  // {name="value",...} or empty
  Json label_json = Json::object();
  uint64_t value;
};

struct Family {
  const char* name;
  const char* type;
  const char* help;
  std::vector<Sample> samples;
};

Sample Plain(uint64_t value) {
  return {"", Json::object(), value};
}

Sample Labelled(const char* label, const std::string& text, uint64_t value) {
  // The label values written here never hold a quote, a backslash or a line end.
  return {std::string("{") + label + "=\"" + text + "\"}", Json{{label, text}}, value};
}

std::vector<Family> Families(const DriverFacts& facts) {
  std::vector<Family> families;
  families.push_back({"qrn_driver_loaded",
                      "gauge",
                      "Whether the device could be opened just now (1) or not (0).",
                      {Plain(facts.loaded ? 1 : 0)}});
  if (facts.loaded) {
    families.push_back({"qrn_driver_info",
                        "gauge",
                        "The driver's version from its two version capabilities, as a label.",
                        {Labelled("version", facts.Version(), 1)}});
    families.push_back(
        {"qrn_rngs", "gauge", "RNGs that the driver supports.", {Plain(facts.rng_count)}});
    families.push_back({"qrn_rngs_fips_failed",
                        "gauge",
                        "RNGs that failed the driver's FIPS test.",
                        {Plain(facts.rng_fips_failed)}});
    families.push_back({"qrn_rng_enabled",
                        "gauge",
                        "The RNG's enabled status (1 when enabled).",
                        {Plain(facts.rng_enabled)}});
  }
  if (facts.random_number_requests && facts.test_requests) {
    families.push_back({"qrn_requests_total",
                        "counter",
                        "Requests that the driver has taken since it started, by operation.",
                        {Labelled("operation", "get_random_number", *facts.random_number_requests),
                         Labelled("operation", "test_random_generator", *facts.test_requests)}});
  }
  return families;
}

}  // namespace

Report MetricsCommand(CDriverMonitor& monitor) {
  const DriverFacts facts = ReadDriverFacts(monitor);
  Report report;
  report.json = CommandJson("metrics");
  Json samples = Json::array();
  for (const Family& family : Families(facts)) {
    report.text += std::string("# HELP ") + family.name + " " + family.help + "\n";
    report.text += std::string("# TYPE ") + family.name + " " + family.type + "\n";
    for (const Sample& sample : family.samples) {
      report.text += family.name + sample.labels + " " + std::to_string(sample.value) + "\n";
      samples.push_back({{"name", family.name},
                         {"type", family.type},
                         {"labels", sample.label_json},
                         {"value", sample.value}});
    }
  }
  report.json["samples"] = samples;
  report.json["exit_status"] = report.exit_status;
  return report;
}

}  // namespace qrnctl
