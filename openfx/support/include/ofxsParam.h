/*
 * Gives typed C++ access to OFX parameters in two parallel class families. During describe, a
 * ParamSetDescriptor creates descriptors through its define methods, and their setters state
 * defaults, ranges and layout. Once an effect instance exists, its ParamSet fetches the parameters
 * by the same names, and the resulting objects read, write and animate values. Both sets own their
 * objects in maps keyed by name and return raw pointers, so callers must not delete them. Types
 * that carry a value share a middle class; groups, pages and push buttons bypass it.
 */
#ifndef _ofxsParam_h_
#define _ofxsParam_h_

// Parameter descriptors (describe time) and parameter instances (effect instances).

#include <map>
#include <memory>
#include <string>

#include "ofxsCore.h"

namespace OFX {

// How much of the host's cached output a change makes stale. For a change at frame 10, ValueChange
// affects that frame, ValueChangeToEnd affects 10 onwards, and ValueAll affects the whole
// sequence, as for a parameter that feeds a running simulation.
enum CacheInvalidationEnum {
  eCacheInvalidateValueChange,
  eCacheInvalidateValueChangeToEnd,
  eCacheInvalidateValueAll,
};

enum StringTypeEnum {
  eStringTypeSingleLine,
  eStringTypeMultiLine,
  eStringTypeFilePath,
  eStringTypeDirectoryPath,
  eStringTypeLabel,
  eStringTypeRichTextFormat,
};

// The kind tells the host how to show and scale a number. X, Y and XY are spatial; the Absolute
// forms are positions measured from the origin, the others sizes or offsets.
enum DoubleTypeEnum {
  eDoubleTypePlain,
  eDoubleTypeAngle,
  eDoubleTypeScale,
  eDoubleTypeTime,
  eDoubleTypeAbsoluteTime,
  eDoubleTypeX,
  eDoubleTypeXAbsolute,
  eDoubleTypeY,
  eDoubleTypeYAbsolute,
  eDoubleTypeXY,
  eDoubleTypeXYAbsolute,
};

// How a spatial default is written. Normalised defaults are fractions of the project size: an x of
// 0.5 in a project 1920 wide stands for 960.
enum DefaultCoordinateSystemEnum {
  eCoordinatesCanonical,
  eCoordinatesNormalised,
};

// The values are explicit because they equal the direction argument of the OFX key search:
// negative looks back, 0 looks at the time itself and positive looks ahead.
enum KeySearchEnum {
  eKeySearchBackwards = -1,
  eKeySearchNear = 0,
  eKeySearchForwards = 1,
};

// Needed ahead of its definition: ParamDescriptor::setParent takes a group, while the group class
// itself derives from ParamDescriptor.
class GroupParamDescriptor;
class GroupParam;

// ---------------------------------------------------------------------------------------------
// Descriptors

class ParamDescriptor {
 protected:
  std::string _paramName;
  ParamTypeEnum _paramType;
  // A descriptor has properties but no parameter handle, since defining a parameter in OFX yields
  // just a property set. Values can therefore be read only through the instance classes.
  PropertySet _paramProps;

  // Protected, so a descriptor can be built only as one of the concrete types, each of which has
  // to pass its matching type to this constructor.
  ParamDescriptor(const std::string& name, ParamTypeEnum type, OfxPropertySetHandle props);

 public:
  ParamDescriptor(const ParamDescriptor&) = delete;
  ParamDescriptor& operator=(const ParamDescriptor&) = delete;
  // Virtual because the set deletes its descriptors through pointers to this base.
  virtual ~ParamDescriptor();

  ParamTypeEnum getType(void) const { return _paramType; }
  const std::string& getName(void) const { return _paramName; }
  PropertySet& getPropertySet(void) { return _paramProps; }

  void setLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setHint(const std::string& hint);
  // Can be set only at describe time; the instance class offers just getScriptName. Scripts and
  // saved projects may depend on the name, so keep it stable.
  void setScriptName(const std::string& name);
  void setIsSecret(bool v);
  void setEnabled(bool v);
  // Takes the group's descriptor, so the group has to be defined before its members.
  void setParent(const GroupParamDescriptor& group);
  // An untyped pointer that the parameter cannot delete. Whoever sets it must keep the target
  // alive and cast it back to the same type.
  void setDataPtr(void* ptr);
  // OFX keeps separate slots for an SVG and a PNG icon; pngFormat says which of the two the file
  // is for.
  void setIcon(const std::string& file, bool pngFormat);
};

// Adds settings that make sense only for a stored value, such as animation, saving and undo.
// Groups, pages and buttons do not derive from it and so cannot be given them.
class ValueParamDescriptor : public ParamDescriptor {
 protected:
  ValueParamDescriptor(const std::string& name, ParamTypeEnum type, OfxPropertySetHandle props);

 public:
  void setAnimates(bool v);
  // When false, the host does not save the value with the project, which suits values the effect
  // can work out again.
  void setIsPersistant(bool v);
  // When false, a change does not by itself cause a new render. Use it for parameters that affect
  // only the interface, or the viewer would show stale output.
  void setEvaluateOnChange(bool v);
  void setCanUndo(bool v);
  void setCacheInvalidation(CacheInvalidationEnum v);
};

class StringParamDescriptor : public ValueParamDescriptor {
 public:
  StringParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  void setDefault(const std::string& v);
  // Decides the host's editor for the text, for example a file chooser or several lines; the value
  // stays a string either way.
  void setStringType(StringTypeEnum v);
  // Matters for file path strings: true means an existing file is to be chosen, false suits a file
  // about to be written.
  void setFilePathExists(bool v);
};

class IntParamDescriptor : public ValueParamDescriptor {
 public:
  IntParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  void setDefault(int v);
  // The hard limits of the value. setDisplayRange covers only the span of the slider, so a range
  // of 0 to 1000 can go with a display range of 0 to 100.
  void setRange(int min, int max);
  void setDisplayRange(int min, int max);
};

class BaseDoubleParamDescriptor : public ValueParamDescriptor {
 protected:
  BaseDoubleParamDescriptor(const std::string& name, ParamTypeEnum type, OfxPropertySetHandle props);

 public:
  void setDoubleType(DoubleTypeEnum v);
  void setDefaultCoordinateSystem(DefaultCoordinateSystemEnum v);
  void setIncrement(double v);
  void setDigits(int v);
};

class DoubleParamDescriptor : public BaseDoubleParamDescriptor {
 public:
  DoubleParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  void setDefault(double v);
  void setRange(double min, double max);
  void setDisplayRange(double min, double max);
  // Applies to a parameter of type eDoubleTypeAbsoluteTime, for which the host can draw a marker
  // on its timeline.
  void setShowTimeMarker(bool v);
};

class Double2DParamDescriptor : public BaseDoubleParamDescriptor {
 public:
  Double2DParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  void setDefault(double x, double y);
  // Both minima come first, then both maxima: (0, 0, 1920, 1080) means x from 0 to 1920 and y from
  // 0 to 1080. Passing the limits axis by axis would still compile, with the wrong ranges.
  void setRange(double xmin, double ymin, double xmax, double ymax);
  void setDisplayRange(double xmin, double ymin, double xmax, double ymax);
  void setDimensionLabels(const std::string& x, const std::string& y);
  // Whether the host draws its own handle for this parameter (false when it does not say).
  bool getHostHasNativeOverlayHandle() const;
  void setUseHostNativeOverlayHandle(bool use);
};

class RGBParamDescriptor : public ValueParamDescriptor {
 public:
  RGBParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  void setDefault(double r, double g, double b);
  void setRange(double rmin, double gmin, double bmin, double rmax, double gmax, double bmax);
  void setDisplayRange(double rmin, double gmin, double bmin, double rmax, double gmax, double bmax);
};

class RGBAParamDescriptor : public ValueParamDescriptor {
 public:
  RGBAParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  void setDefault(double r, double g, double b, double a);
  // Four minima, then four maxima, in r, g, b, a order; (0, 0, 0, 0, 1, 1, 1, 1) limits each
  // channel to 0 to 1.
  void setRange(double rmin, double gmin, double bmin, double amin, double rmax, double gmax, double bmax,
                double amax);
  void setDisplayRange(double rmin, double gmin, double bmin, double amin, double rmax, double gmax, double bmax,
                       double amax);
};

class BooleanParamDescriptor : public ValueParamDescriptor {
 public:
  BooleanParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  void setDefault(bool v);
};

// The value is the option's index, counted from 0 in the order of appending. Inserting an option
// before others shifts the meaning of saved values: a stored 1 would then select a different text.
class ChoiceParamDescriptor : public ValueParamDescriptor {
 public:
  ChoiceParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  void setDefault(int v);
  // Appends one option text; the label is accepted for compatibility and not sent (there is
  // no standard per-option label of index choices).
  void appendOption(const std::string& v, const std::string& label = "");
  int getNOptions(void);
  void resetOptions(void);
};

// Stores the option's id in place of its index, so options can be reordered or relabelled without
// changing what a saved project selects. The ids themselves must stay the same.
class StrChoiceParamDescriptor : public ValueParamDescriptor {
 public:
  StrChoiceParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  void setDefault(const std::string& enumValue);
  // Appends one option: its stored id and its label.
  void appendOption(const std::string& enumValue, const std::string& label);
  int getNOptions(void);
  void resetOptions(void);
};

class GroupParamDescriptor : public ParamDescriptor {
 public:
  GroupParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  void setOpen(bool v);
};

class PageParamDescriptor : public ParamDescriptor {
 public:
  PageParamDescriptor(const std::string& name, OfxPropertySetHandle props);
  // Needs a parameter that is already defined. The order of the calls is the order on the page.
  void addChild(const ParamDescriptor& p);
};

// Has no value, so there is no default to set. A press reaches the effect through
// ImageEffect::changedParam with the button's name.
class PushButtonParamDescriptor : public ParamDescriptor {
 public:
  PushButtonParamDescriptor(const std::string& name, OfxPropertySetHandle props);
};

// The parameter set of a descriptor; ImageEffectDescriptor derives from it.
class ParamSetDescriptor {
 protected:
  PropertySet _paramSetProps;
  OfxParamSetHandle _paramSetHandle;
  // Keyed by name, so a name can stand for only one descriptor here, whatever its type.
  std::map<std::string, std::unique_ptr<ParamDescriptor>> _definedParams;

  // The default constructor takes no handle, so the derived class has to supply it here before the
  // first define call.
  void setParamSetHandle(OfxParamSetHandle h);
  ParamDescriptor* defineRawParam(const std::string& name, ParamTypeEnum type);

  // Only declared here, so it can be instantiated only where its body is visible. The define
  // methods below are the public way in, and each fixes the pairing of class and type.
  template <class T>
  T* defineParam(const std::string& name, ParamTypeEnum type);

 public:
  ParamSetDescriptor(void);
  ParamSetDescriptor(const ParamSetDescriptor&) = delete;
  ParamSetDescriptor& operator=(const ParamSetDescriptor&) = delete;
  virtual ~ParamSetDescriptor();

  ParamDescriptor* getParamDescriptor(const std::string& name) const;
  OfxParamSetHandle getParamSetHandle() const { return _paramSetHandle; }

  IntParamDescriptor* defineIntParam(const std::string& name);
  DoubleParamDescriptor* defineDoubleParam(const std::string& name);
  Double2DParamDescriptor* defineDouble2DParam(const std::string& name);
  StringParamDescriptor* defineStringParam(const std::string& name);
  RGBParamDescriptor* defineRGBParam(const std::string& name);
  RGBAParamDescriptor* defineRGBAParam(const std::string& name);
  BooleanParamDescriptor* defineBooleanParam(const std::string& name);
  ChoiceParamDescriptor* defineChoiceParam(const std::string& name);
  StrChoiceParamDescriptor* defineStrChoiceParam(const std::string& name);
  GroupParamDescriptor* defineGroupParam(const std::string& name);
  PageParamDescriptor* definePageParam(const std::string& name);
  PushButtonParamDescriptor* definePushButtonParam(const std::string& name);
};

// ---------------------------------------------------------------------------------------------
// Instances

class Param {
 protected:
  std::string _paramName;
  ParamTypeEnum _paramType;
  PropertySet _paramProps;
  // The handle gives access to values and keys, the property set to labels, flags and limits. Both
  // refer to the same host parameter.
  OfxParamHandle _paramHandle;

  Param(const std::string& name, ParamTypeEnum type, OfxParamHandle handle);

 public:
  // The set owns each parameter object and hands out its address, so a copy would be a second
  // object for one host parameter.
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;
  virtual ~Param();

  ParamTypeEnum getType(void) const { return _paramType; }
  const std::string& getName(void) const { return _paramName; }
  OfxParamHandle getHandle(void) const { return _paramHandle; }
  PropertySet& getPropertySet(void) { return _paramProps; }

  void setLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setHint(const std::string& hint);
  void setIsSecret(bool v);
  // Can be changed while the effect is live, typically from changedParam to grey out controls that
  // another setting makes irrelevant.
  void setEnabled(bool v);
  void setDataPtr(void* ptr);

  std::string getLabel(void) const;
  std::string getHint(void) const;
  std::string getScriptName(void) const;
  // Gives the group's name, not an object; pass it to ParamSet::fetchGroupParam to get the group.
  std::string getParentName(void) const;
  bool getIsSecret(void) const;
  bool getIsEnable(void) const;
  void* getDataPtr(void) const;
};

class ValueParam : public Param {
 protected:
  ValueParam(const std::string& name, ParamTypeEnum type, OfxParamHandle handle);

 public:
  bool getIsAnimating(void) const;
  bool getIsAutoKeying(void) const;
  bool getIsPersistant(void) const;
  bool getEvaluateOnChange(void) const;
  // The one setting among the value flags here that can be changed on an instance; animation,
  // persistence and cache invalidation are fixed by the descriptor and can only be read.
  void setEvaluateOnChange(bool v);
  CacheInvalidationEnum getCacheInvalidation(void) const;

  unsigned int getNumKeys(void) const;
  // Keys are numbered from 0 in time order, so nthKey must be below getNumKeys. Deleting a key
  // renumbers the later ones; delete from the end when looping by index.
  double getKeyTime(int nthKey) const;
  // Index of a key near, before or after the time; -1 when there is none.
  int getKeyIndex(double time, KeySearchEnum searchDir) const;
  void deleteKeyAtTime(double time);
  void deleteAllKeys(void);
  // dstOffset is added to the key times: with an offset of 10, a key at 5 in the source lands at
  // 15 here.
  void copyFrom(const ValueParam& from, double dstOffset, const OfxRangeD* frameRange);
};

class StringParam : public ValueParam {
 public:
  StringParam(const std::string& name, OfxParamHandle handle);
  void setDefault(const std::string& v);
  void getDefault(std::string& v) const;
  void getValue(std::string& v) const;
  void getValueAtTime(double t, std::string& v) const;
  void setValue(const std::string& v);
  void setValueAtTime(double t, const std::string& v);
};

class IntParam : public ValueParam {
 public:
  IntParam(const std::string& name, OfxParamHandle handle);
  void setDefault(int v);
  void setRange(int min, int max);
  void setDisplayRange(int min, int max);
  void getDefault(int& v) const;
  int getDefault(void) const;
  void getRange(int& min, int& max) const;
  void getDisplayRange(int& min, int& max) const;
  void getValue(int& v) const;
  // Reads at the host's current time. A render should use getValueAtTime with the time from its
  // arguments, since the frame being rendered need not be the current one.
  int getValue(void) const;
  void getValueAtTime(double t, int& v) const;
  int getValueAtTime(double t) const;
  void setValue(int v);
  // Sets a key at t on a parameter that can animate, whereas setValue takes no time.
  void setValueAtTime(double t, int v);
};

class BaseDoubleParam : public ValueParam {
 protected:
  BaseDoubleParam(const std::string& name, ParamTypeEnum type, OfxParamHandle handle);

 public:
  void setIncrement(double v);
  void setDigits(int v);
  double getIncrement(void) const;
  int getDigits(void) const;
  DoubleTypeEnum getDoubleType(void) const;
};

class DoubleParam : public BaseDoubleParam {
 public:
  DoubleParam(const std::string& name, OfxParamHandle handle);
  void setDefault(double v);
  void setRange(double min, double max);
  void setDisplayRange(double min, double max);
  void getDefault(double& v) const;
  double getDefault(void) const;
  void getRange(double& min, double& max) const;
  void getDisplayRange(double& min, double& max) const;
  void getValue(double& v) const;
  double getValue(void) const;
  void getValueAtTime(double t, double& v) const;
  double getValueAtTime(double t) const;
  void setValue(double v);
  void setValueAtTime(double t, double v);
  double differentiate(double t) const;
  // Area under the animation curve from t1 to t2: a constant 2 between times 0 and 5 gives 10.
  // Useful for a speed parameter, where the distance covered depends on all earlier frames.
  double integrate(double t1, double t2) const;
};

class Double2DParam : public BaseDoubleParam {
 public:
  Double2DParam(const std::string& name, OfxParamHandle handle);
  void setDefault(double x, double y);
  void setRange(double xmin, double ymin, double xmax, double ymax);
  void setDisplayRange(double xmin, double ymin, double xmax, double ymax);
  void getDefault(double& x, double& y) const;
  // The pair is returned as a point; the colour types have no such form and return their channels
  // through references.
  OfxPointD getDefault(void) const;
  void getValue(double& x, double& y) const;
  OfxPointD getValue(void) const;
  void getValueAtTime(double t, double& x, double& y) const;
  OfxPointD getValueAtTime(double t) const;
  void setValue(double x, double y);
  void setValueAtTime(double t, double x, double y);
};

class RGBParam : public ValueParam {
 public:
  RGBParam(const std::string& name, OfxParamHandle handle);
  void setDefault(double r, double g, double b);
  void getValue(double& r, double& g, double& b) const;
  void getValueAtTime(double t, double& r, double& g, double& b) const;
  void setValue(double r, double g, double b);
  void setValueAtTime(double t, double r, double g, double b);
};

class RGBAParam : public ValueParam {
 public:
  RGBAParam(const std::string& name, OfxParamHandle handle);
  void setDefault(double r, double g, double b, double a);
  void getValue(double& r, double& g, double& b, double& a) const;
  void getValueAtTime(double t, double& r, double& g, double& b, double& a) const;
  void setValue(double r, double g, double b, double a);
  void setValueAtTime(double t, double r, double g, double b, double a);
};

class BooleanParam : public ValueParam {
 public:
  BooleanParam(const std::string& name, OfxParamHandle handle);
  void setDefault(bool v);
  void getDefault(bool& v) const;
  bool getDefault(void) const;
  void getValue(bool& v) const;
  bool getValue(void) const;
  void getValueAtTime(double t, bool& v) const;
  bool getValueAtTime(double t) const;
  void setValue(bool v);
  void setValueAtTime(double t, bool v);
};

class ChoiceParam : public ValueParam {
 public:
  ChoiceParam(const std::string& name, OfxParamHandle handle);
  void setDefault(int v);
  void getDefault(int& v) const;
  int getDefault(void) const;
  void getValue(int& v) const;
  int getValue(void) const;
  void getValueAtTime(double t, int& v) const;
  int getValueAtTime(double t) const;
  void setValue(int v);
  void setValueAtTime(double t, int v);
  // Valid indices for getOption run from 0 to this count minus 1. Query it again after
  // appendOption or resetOptions.
  int getNOptions(void) const;
  void appendOption(const std::string& v, const std::string& label = "");
  void setOption(int item, const std::string& str);
  void getOption(int ix, std::string& v) const;
  void resetOptions(void);
};

class StrChoiceParam : public ValueParam {
 public:
  StrChoiceParam(const std::string& name, OfxParamHandle handle);
  void setDefault(const std::string& enumValue);
  void getDefault(std::string& v) const;
  void getValue(std::string& v) const;
  std::string getValue(void) const;
  void getValueAtTime(double t, std::string& v) const;
  std::string getValueAtTime(double t) const;
  void setValue(const std::string& enumValue);
  void setValueAtTime(double t, const std::string& enumValue);
  int getNOptions(void) const;
  void appendOption(const std::string& enumValue, const std::string& label);
  // The label and the id of option ix.
  void getOption(int ix, std::string& label) const;
  // Gives the stored id, which is the form that getValue and setValue work with. Passing a label
  // from getOption to setValue would mix up the two.
  void getEnum(int ix, std::string& enumValue) const;
  void resetOptions(void);
};

class GroupParam : public Param {
 public:
  GroupParam(const std::string& name, OfxParamHandle handle);
  bool getIsOpen(void) const;
};

class PageParam : public Param {
 public:
  PageParam(const std::string& name, OfxParamHandle handle);
};

class PushButtonParam : public Param {
 public:
  PushButtonParam(const std::string& name, OfxParamHandle handle);
};

// The parameter set of an effect instance; ImageEffect derives from it.
class ParamSet {
 protected:
  PropertySet _paramSetProps;
  OfxParamSetHandle _paramSetHandle;
  // Owns the fetched objects. The pointers stay valid until the set is destroyed along with its
  // effect, as long as their entries remain in the map.
  std::map<std::string, std::unique_ptr<Param>> _fetchedParams;

  void setParamSetHandle(OfxParamSetHandle h);

  // T and type must agree, because the map holds base pointers and the result is handed out as T.
  // The fetch methods below fix each pairing.
  template <class T>
  T* fetchParam(const std::string& name, ParamTypeEnum type);

 public:
  ParamSet(void);
  ParamSet(const ParamSet&) = delete;
  ParamSet& operator=(const ParamSet&) = delete;
  virtual ~ParamSet();

  OfxParamSetHandle getParamSetHandle() const { return _paramSetHandle; }
  // Lets an effect ask before fetching, for parameters that are defined only in some contexts.
  bool paramExists(const std::string& name) const;
  ParamTypeEnum getParamType(const std::string& name) const;
  Param* getParam(const std::string& name);

  IntParam* fetchIntParam(const std::string& name);
  DoubleParam* fetchDoubleParam(const std::string& name);
  Double2DParam* fetchDouble2DParam(const std::string& name);
  StringParam* fetchStringParam(const std::string& name);
  RGBParam* fetchRGBParam(const std::string& name);
  RGBAParam* fetchRGBAParam(const std::string& name);
  BooleanParam* fetchBooleanParam(const std::string& name);
  ChoiceParam* fetchChoiceParam(const std::string& name);
  StrChoiceParam* fetchStrChoiceParam(const std::string& name);
  GroupParam* fetchGroupParam(const std::string& name);
  PageParam* fetchPageParam(const std::string& name);
  PushButtonParam* fetchPushButtonParam(const std::string& name);

  // Groups the parameter changes made until endEditBlock into one undo step with this name. Each
  // call needs its endEditBlock, on early returns and exceptions too, or the host is left with an
  // open block.
  void beginEditBlock(const std::string& name);
  void endEditBlock();
};

}  // namespace OFX

#endif
