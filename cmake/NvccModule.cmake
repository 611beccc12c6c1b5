# Run with cmake -P: compiles the kernels' one translation unit with nvcc into the fatbin
# and, when asked, writes the register use of every kernel on sm_75 (from ptxas's resource
# report) as the CPU module's register table.
#   -DNVCC=<nvcc> -DFLAGS=<flag|flag|...> -DSOURCE=<all_kernels.cu> -DOUTPUT=<default.fatbin>
#   -DDEPFILE=<file.d> [-DRESOURCES=<file.cpp>]
string(REPLACE "|" ";" _flags "${FLAGS}")
execute_process(
  COMMAND ${NVCC} ${_flags} --resource-usage -MD -MF ${DEPFILE} -fatbin ${SOURCE} -o ${OUTPUT}
  OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "nvcc failed:\n${_out}\n${_err}")
endif()
if(NOT RESOURCES)
  return()
endif()
# ptxas reports each kernel as "Compiling entry function 'name' for 'sm_75'", then its
# properties, then "Used N registers"; the architectures follow one another.
string(REGEX MATCHALL "Compiling entry function '[A-Za-z0-9_]+' for 'sm_75'[^\n]*\n[^\n]*\n[^\n]*\n[^\n]*Used [0-9]+ registers"
       _pairs "${_out}\n${_err}")
set(_entries "")
set(_count 0)
foreach(_pair IN LISTS _pairs)
  string(REGEX REPLACE ".*entry function '([A-Za-z0-9_]+)'.*" "\\1" _name "${_pair}")
  string(REGEX REPLACE ".*Used ([0-9]+) registers.*" "\\1" _registers "${_pair}")
  string(APPEND _entries "    {\"${_name}\", ${_registers}},\n")
  math(EXPR _count "${_count} + 1")
endforeach()
if(_count EQUAL 0)
  message(FATAL_ERROR "ptxas reported no kernel's registers on sm_75:\n${_out}\n${_err}")
endif()
set(_text "// Generated at build time from ptxas's sm_75 resource report of the nvcc build: the
// registers each kernel uses per thread. The CPU CUDA layer limits the kernels' blocks by it.
#include \"morvanta/cuda_cpu/objects.h\"

namespace {
constexpr morvanta::cuda_cpu::KernelResources kEntries[] = {
${_entries}};
constexpr morvanta::cuda_cpu::ResourceTable kTable{morvanta::cuda_cpu::kModuleMagic, ${_count}, kEntries};
}  // namespace

extern \"C\" __attribute__((visibility(\"default\"), used)) const morvanta::cuda_cpu::ResourceTable*
morvanta_cuda_cpu_resources() {
  return &kTable;
}
")
file(WRITE ${RESOURCES} "${_text}")
