// The GPU bundle as a GPU machine would load it, read without running it: the fatbin holds an
// image for every architecture and PTX for later ones, every kernel of the CPU module is in
// each image with the same parameter sizes, and the plug-in imports the real driver.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ToolkitNames.h"
#include "morvanta/cuda_cpu/objects.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class T>
T read_at(const Bytes& b, std::size_t offset) {
  T v{};
  if (offset + sizeof(T) <= b.size()) std::memcpy(&v, b.data() + offset, sizeof(T));
  return v;
}

std::string string_at(const Bytes& b, std::size_t offset) {
  std::string s;
  while (offset < b.size() && b[offset] != 0) s.push_back(char(b[offset++]));
  return s;
}

// The sections of a 64-bit ELF file, by name.
struct Section {
  Elf64_Shdr header;
  std::string name;
};

std::vector<Section> sections_of(const Bytes& elf) {
  std::vector<Section> out;
  if (elf.size() < sizeof(Elf64_Ehdr) || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0) return out;
  const auto eh = read_at<Elf64_Ehdr>(elf, 0);
  for (unsigned i = 0; i < eh.e_shnum; ++i) out.push_back({read_at<Elf64_Shdr>(elf, eh.e_shoff + i * eh.e_shentsize), {}});
  if (eh.e_shstrndx < out.size()) {
    const auto names = out[eh.e_shstrndx].header.sh_offset;
    for (auto& s : out) s.name = string_at(elf, names + s.header.sh_name);
  }
  return out;
}

// One image of the fatbin container: kind 1 is PTX, 2 an ELF (SASS) image.
struct Image {
  std::uint16_t kind;
  std::uint32_t arch;
  std::uint64_t flags;
  Bytes payload;
};

constexpr std::uint32_t kFatbinMagic = 0xba55ed50u;

std::vector<Image> images_of(const Bytes& fatbin) {
  std::vector<Image> out;
  std::size_t at = 0;
  // A fatbin file may hold several containers one after another.
  while (at + 16 <= fatbin.size() && read_at<std::uint32_t>(fatbin, at) == kFatbinMagic) {
    const auto header_size = read_at<std::uint16_t>(fatbin, at + 6);
    const auto body_size = read_at<std::uint64_t>(fatbin, at + 8);
    std::size_t entry = at + header_size;
    const std::size_t end = at + header_size + body_size;
    while (entry + 64 <= end && entry + 64 <= fatbin.size()) {
      Image image;
      image.kind = read_at<std::uint16_t>(fatbin, entry);
      const auto entry_header = read_at<std::uint32_t>(fatbin, entry + 4);
      const auto size = read_at<std::uint64_t>(fatbin, entry + 8);
      image.arch = read_at<std::uint32_t>(fatbin, entry + 28);
      image.flags = read_at<std::uint64_t>(fatbin, entry + 40);
      const std::size_t begin = entry + entry_header;
      if (begin + size > fatbin.size()) break;
      image.payload.assign(fatbin.begin() + std::ptrdiff_t(begin), fatbin.begin() + std::ptrdiff_t(begin + size));
      out.push_back(std::move(image));
      entry = begin + size;
    }
    at = end;
  }
  return out;
}

// The parameter sizes of every kernel of an SASS image, by ordinal, from the kernel's
// .nv.info.<name> section: attribute records of a format byte and an id byte, the sized ones
// (format 4) followed by a 16-bit length; kernel parameter records (id 0x17) hold an index,
// the ordinal, the offset and a word whose top 14 bits are the size.
std::map<std::string, std::map<unsigned, unsigned>> kernel_parameters(const Bytes& elf) {
  std::map<std::string, std::map<unsigned, unsigned>> out;
  const std::string prefix = ".nv.info.";
  for (const auto& s : sections_of(elf)) {
    if (s.name.rfind(prefix, 0) != 0) continue;
    auto& params = out[s.name.substr(prefix.size())];
    std::size_t p = s.header.sh_offset;
    const std::size_t end = p + s.header.sh_size;
    while (p + 2 <= end) {
      const unsigned format = elf[p], id = elf[p + 1];
      if (format == 4) {
        const auto length = read_at<std::uint16_t>(elf, p + 2);
        if (id == 0x17 && length >= 12) {
          const auto ordinal = read_at<std::uint16_t>(elf, p + 4 + 4);
          const auto word = read_at<std::uint32_t>(elf, p + 4 + 8);
          params[ordinal] = word >> 18;
        }
        p += 4 + length;
      } else if (format == 3) {
        p += 4;
      } else if (format == 2) {
        p += 3;
      } else {
        p += 2;
      }
    }
  }
  return out;
}

std::vector<unsigned> listed(const std::string& text) {
  std::vector<unsigned> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(unsigned(std::stoul(item)));
  return out;
}

// The kernels of the CPU module: name and parameter sizes, from its own table.
std::map<std::string, std::vector<unsigned>> cpu_kernels() {
  std::map<std::string, std::vector<unsigned>> out;
  void* handle = dlopen(MORVANTA_CPU_MODULE, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(nullptr, handle) << dlerror();
  if (!handle) return out;
  auto query = reinterpret_cast<morvanta::cuda_cpu::ModuleQuery>(dlsym(handle, morvanta::cuda_cpu::kModuleSymbol));
  EXPECT_NE(nullptr, query);
  if (!query) return out;
  const auto* table = query();
  for (std::uint32_t i = 0; i < table->count; ++i) {
    const auto* e = table->entries[i];
    auto& sizes = out[e->name];
    for (std::uint32_t k = 0; k < e->param_count; ++k) sizes.push_back(e->param_sizes[k]);
  }
  return out;  // the module stays loaded: its names are read above
}

TEST(GpuBundle, FatbinHoldsEveryArchitectureAndPtxForLaterDevices) {
  const auto images = images_of(read_file(MORVANTA_GPU_FATBIN));
  ASSERT_FALSE(images.empty()) << MORVANTA_GPU_FATBIN << " is no fatbin";
  std::set<unsigned> sass, ptx;
  for (const auto& image : images) (image.kind == 2 ? sass : ptx).insert(image.arch);
  for (unsigned arch : listed(MORVANTA_GPU_SASS)) EXPECT_TRUE(sass.count(arch)) << "no SASS for sm_" << arch;
  // At least the architectures from Turing to Blackwell.
  for (unsigned arch : {75u, 80u, 86u, 89u, 90u, 100u, 120u}) EXPECT_TRUE(sass.count(arch)) << "no SASS for sm_" << arch;
  const unsigned newest = MORVANTA_GPU_PTX;
  ASSERT_NE(0u, newest) << "the GPU bundle carries PTX for devices newer than the toolkit";
  EXPECT_TRUE(ptx.count(newest)) << "no PTX for compute_" << newest;
  EXPECT_EQ(newest, *sass.rbegin()) << "the PTX is the newest architecture's";
  // ARM integrated boards (Jetson Orin, Thor, DGX Spark) never carry an x86-64 bundle.
  for (unsigned arch : {87u, 110u, 121u}) {
    EXPECT_FALSE(sass.count(arch)) << "SASS for sm_" << arch << ", an ARM integrated board";
    EXPECT_FALSE(ptx.count(arch)) << "PTX for compute_" << arch << ", an ARM integrated board";
  }
}

TEST(GpuBundle, EveryImageHasTheCpuModulesKernelsWithTheirParameterSizes) {
  const auto kernels = cpu_kernels();
  ASSERT_FALSE(kernels.empty());
  int checked = 0;
  for (const auto& image : images_of(read_file(MORVANTA_GPU_FATBIN))) {
    if (image.kind != 2) continue;
    ASSERT_FALSE(sections_of(image.payload).empty()) << "sm_" << image.arch << " is not a plain ELF image (flags "
                                                     << std::hex << image.flags << ")";
    const auto gpu = kernel_parameters(image.payload);
    for (const auto& [name, sizes] : kernels) {
      const auto it = gpu.find(name);
      ASSERT_NE(gpu.end(), it) << name << " is missing from sm_" << image.arch;
      ASSERT_EQ(sizes.size(), it->second.size()) << name << " on sm_" << image.arch;
      for (unsigned i = 0; i < sizes.size(); ++i) {
        const auto p = it->second.find(i);
        ASSERT_NE(it->second.end(), p) << name << " parameter " << i << " on sm_" << image.arch;
        EXPECT_EQ(sizes[i], p->second) << name << " parameter " << i << " on sm_" << image.arch;
      }
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(GpuBundle, PluginImportsTheRealDriver) {
  const Bytes plugin = read_file(MORVANTA_GPU_PLUGIN);
  const auto sections = sections_of(plugin);
  ASSERT_FALSE(sections.empty()) << MORVANTA_GPU_PLUGIN;
  std::vector<std::string> needed;
  std::set<std::string> imports;
  for (const auto& s : sections) {
    if (s.header.sh_link >= sections.size()) continue;
    const auto strings = sections[s.header.sh_link].header.sh_offset;
    if (s.header.sh_type == SHT_DYNAMIC) {
      for (std::size_t at = s.header.sh_offset; at + sizeof(Elf64_Dyn) <= s.header.sh_offset + s.header.sh_size;
           at += sizeof(Elf64_Dyn)) {
        const auto d = read_at<Elf64_Dyn>(plugin, at);
        if (d.d_tag == DT_NEEDED) needed.push_back(string_at(plugin, strings + d.d_un.d_val));
      }
    } else if (s.header.sh_type == SHT_DYNSYM) {
      for (std::size_t at = s.header.sh_offset; at + sizeof(Elf64_Sym) <= s.header.sh_offset + s.header.sh_size;
           at += sizeof(Elf64_Sym)) {
        const auto sym = read_at<Elf64_Sym>(plugin, at);
        if (sym.st_shndx == SHN_UNDEF && sym.st_name != 0) imports.insert(string_at(plugin, strings + sym.st_name));
      }
    }
  }
  // The driver, not the CPU layer; the runtime is linked in, so a GPU machine needs the driver only.
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libcuda.so.1"), needed.end());
  for (const auto& n : needed) {
    EXPECT_EQ(std::string::npos, n.find("morvanta_cuda")) << n;
    EXPECT_NE(0u, n.rfind("libcudart", 0)) << n;
  }
  for (const auto& name : imports) EXPECT_NE(0u, name.rfind("cuda", 0)) << name << " is a runtime call left to a library";
  EXPECT_EQ(0u, imports.count("morvanta_cuda_cpu_module"));

  // Every driver call is imported under the toolkit's versioned name, never the old one.
  using morvanta::gpu_bundle_test::kDriverNameCount;
  using morvanta::gpu_bundle_test::kDriverNames;
  std::set<std::string> symbols;
  for (std::size_t i = 0; i < kDriverNameCount; ++i) symbols.insert(kDriverNames[i].symbol);
  int versioned = 0;
  for (std::size_t i = 0; i < kDriverNameCount; ++i) {
    const std::string call = kDriverNames[i].call, symbol = kDriverNames[i].symbol;
    if (call != symbol) {
      EXPECT_EQ(0u, imports.count(call)) << call << " is imported instead of " << symbol;
      versioned += int(imports.count(symbol));
    }
  }
  for (const char* needed_call : {"cuLaunchKernel", "cuModuleLoad", "cuCtxCreate", "cuCtxPushCurrent"}) {
    bool found = false;
    for (std::size_t i = 0; i < kDriverNameCount; ++i)
      if (std::strcmp(kDriverNames[i].call, needed_call) == 0) found = imports.count(kDriverNames[i].symbol) != 0;
    EXPECT_TRUE(found) << needed_call << " is not imported";
  }
  EXPECT_GT(versioned, 0) << "no versioned driver entry point is imported";
  for (const auto& name : imports) {
    const bool driver_call = name.size() > 2 && name[0] == 'c' && name[1] == 'u' && std::isupper(name[2]);
    if (driver_call) {
      EXPECT_TRUE(symbols.count(name)) << name << " is not a driver call of the system";
    }
  }
}

}  // namespace
