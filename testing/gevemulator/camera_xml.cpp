#include <string>

namespace gevemu {

// GenICam description of the emulated line-scan camera; addresses match freg.
extern const char* const kCameraXml = R"XML(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="LineEmu" VendorName="BrindlemarTest" ToolTip="Line-scan camera emulator"
  StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ProductGuid="6b1f0f7e-3a55-4c1e-9c59-2b3c8f0d1a01" VersionGuid="6b1f0f7e-3a55-4c1e-9c59-2b3c8f0d1a02"
  xmlns="http://www.genicam.org/GenApi/Version_1_1"
  xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
  xsi:schemaLocation="http://www.genicam.org/GenApi/Version_1_1 http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd">

  <Category Name="Root" NameSpace="Standard">
    <pFeature>DeviceControl</pFeature>
    <pFeature>ImageFormatControl</pFeature>
    <pFeature>AcquisitionControl</pFeature>
    <pFeature>TransportLayerControl</pFeature>
    <pFeature>FileAccessControl</pFeature>
  </Category>

  <Category Name="DeviceControl" NameSpace="Standard">
    <pFeature>DeviceVendorName</pFeature>
    <pFeature>DeviceModelName</pFeature>
    <pFeature>DeviceSerialNumber</pFeature>
    <pFeature>DeviceManifestPrimaryURL</pFeature>
  </Category>
  <StringReg Name="DeviceVendorName" NameSpace="Standard">
    <Address>0x48</Address><Length>32</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  </StringReg>
  <StringReg Name="DeviceModelName" NameSpace="Standard">
    <Address>0x68</Address><Length>32</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  </StringReg>
  <StringReg Name="DeviceSerialNumber" NameSpace="Standard">
    <Address>0xD8</Address><Length>16</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  </StringReg>
  <StringReg Name="DeviceManifestPrimaryURL" NameSpace="Custom">
    <ToolTip>Where this description is: the bootstrap's first URL.</ToolTip>
    <Address>0x200</Address><Length>512</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  </StringReg>

  <Category Name="ImageFormatControl" NameSpace="Standard">
    <pFeature>Width</pFeature>
    <pFeature>Height</pFeature>
    <pFeature>PixelFormat</pFeature>
    <pFeature>PayloadSize</pFeature>
    <pFeature>TestPattern</pFeature>
    <pFeature>ImageCalibrationLineDistance</pFeature>
  </Category>
  <Integer Name="Width" NameSpace="Standard">
    <pIsLocked>TLParamsLocked</pIsLocked>
    <pValue>WidthReg</pValue><Min>8</Min><Max>16384</Max><Inc>8</Inc>
  </Integer>
  <IntReg Name="WidthReg">
    <Address>0x10000</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="Height" NameSpace="Standard">
    <pIsLocked>TLParamsLocked</pIsLocked>
    <pValue>HeightReg</pValue><Min>1</Min><Max>65535</Max><Inc>1</Inc>
  </Integer>
  <IntReg Name="HeightReg">
    <Address>0x10004</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Enumeration Name="PixelFormat" NameSpace="Standard">
    <pIsLocked>TLParamsLocked</pIsLocked>
    <EnumEntry Name="Mono8"><Value>17301505</Value></EnumEntry>
    <EnumEntry Name="Mono16"><Value>17825799</Value></EnumEntry>
    <EnumEntry Name="Mono12p"><Value>17563719</Value></EnumEntry>
    <EnumEntry Name="BayerRG8"><Value>17301513</Value></EnumEntry>
    <pValue>PixelFormatReg</pValue>
  </Enumeration>
  <IntReg Name="PixelFormatReg">
    <Address>0x10008</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="PayloadSize" NameSpace="Standard">
    <pValue>PayloadSizeReg</pValue>
  </Integer>
  <IntReg Name="PayloadSizeReg">
    <Address>0x1000C</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Enumeration Name="TestPattern" NameSpace="Standard">
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="GreyHorizontalRamp"><Value>1</Value></EnumEntry>
    <EnumEntry Name="GreyVerticalRamp"><Value>2</Value></EnumEntry>
    <pValue>TestPatternReg</pValue>
  </Enumeration>
  <IntReg Name="TestPatternReg">
    <Address>0x10048</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Float Name="ImageCalibrationLineDistance" NameSpace="Custom">
    <ToolTip>Stored only: the ramp is the same on every line.</ToolTip>
    <pValue>ImageCalibrationLineDistanceReg</pValue><Min>0</Min><Max>1024</Max>
  </Float>
  <FloatReg Name="ImageCalibrationLineDistanceReg">
    <Address>0x10050</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess>
  </FloatReg>

  <Category Name="AcquisitionControl" NameSpace="Standard">
    <pFeature>AcquisitionStart</pFeature>
    <pFeature>AcquisitionStop</pFeature>
    <pFeature>ExposureTime</pFeature>
    <pFeature>AcquisitionLineTime</pFeature>
    <pFeature>AcquisitionLineTimeMin</pFeature>
    <pFeature>AcquisitionFrameRate</pFeature>
  </Category>
  <Command Name="AcquisitionStart" NameSpace="Standard">
    <pValue>AcquisitionStartReg</pValue><CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="AcquisitionStartReg">
    <Address>0x10010</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Command Name="AcquisitionStop" NameSpace="Standard">
    <pValue>AcquisitionStopReg</pValue><CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="AcquisitionStopReg">
    <Address>0x10014</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Float Name="ExposureTime" NameSpace="Standard">
    <pValue>ExposureTimeReg</pValue><Min>1</Min><Max>100000</Max><Unit>us</Unit>
  </Float>
  <FloatReg Name="ExposureTimeReg">
    <Address>0x10020</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess>
  </FloatReg>
  <Float Name="AcquisitionLineTime" NameSpace="Standard">
    <pValue>AcquisitionLineTimeReg</pValue><pMin>AcquisitionLineTimeMin</pMin><Max>100000</Max><Unit>us</Unit>
  </Float>
  <FloatReg Name="AcquisitionLineTimeReg">
    <Address>0x10028</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess>
  </FloatReg>
  <Float Name="AcquisitionLineTimeMin" NameSpace="Custom">
    <pValue>AcquisitionLineTimeMinReg</pValue><Unit>us</Unit>
  </Float>
  <FloatReg Name="AcquisitionLineTimeMinReg">
    <Address>0x10030</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess>
  </FloatReg>
  <Float Name="AcquisitionFrameRate" NameSpace="Standard">
    <pValue>AcquisitionFrameRateReg</pValue><Unit>Hz</Unit>
  </Float>
  <FloatReg Name="AcquisitionFrameRateReg">
    <Address>0x10038</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess>
  </FloatReg>

  <Category Name="TransportLayerControl" NameSpace="Standard">
    <pFeature>TLParamsLocked</pFeature>
    <pFeature>GevSCPSPacketSize</pFeature>
    <pFeature>GevHeartbeatTimeout</pFeature>
  </Category>
  <Integer Name="TLParamsLocked" NameSpace="Standard">
    <Visibility>Invisible</Visibility>
    <pValue>TLParamsLockedReg</pValue><Min>0</Min><Max>1</Max>
  </Integer>
  <IntReg Name="TLParamsLockedReg">
    <Address>0x10018</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevSCPSPacketSize" NameSpace="Standard">
    <pValue>GevSCPSPacketSizeReg</pValue><Min>576</Min><Max>16384</Max><Inc>4</Inc>
  </Integer>
  <IntReg Name="GevSCPSPacketSizeReg">
    <Address>0x10040</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="GevHeartbeatTimeout" NameSpace="Standard">
    <pValue>GevHeartbeatTimeoutReg</pValue><Min>100</Min><Max>600000</Max><Unit>ms</Unit>
  </Integer>
  <IntReg Name="GevHeartbeatTimeoutReg">
    <Address>0x0938</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>

  <!-- File access: the camera offers its own description as the read-only file "Xml". -->
  <Category Name="FileAccessControl" NameSpace="Standard">
    <pFeature>FileSelector</pFeature>
    <pFeature>FileOperationSelector</pFeature>
    <pFeature>FileOpenMode</pFeature>
    <pFeature>FileOperationExecute</pFeature>
    <pFeature>FileAccessOffset</pFeature>
    <pFeature>FileAccessLength</pFeature>
    <pFeature>FileAccessBuffer</pFeature>
    <pFeature>FileOperationStatus</pFeature>
    <pFeature>FileOperationResult</pFeature>
    <pFeature>FileSize</pFeature>
    <pFeature>FileChecksum</pFeature>
  </Category>
  <Enumeration Name="FileSelector" NameSpace="Standard">
    <Visibility>Guru</Visibility>
    <EnumEntry Name="Xml"><Value>0</Value></EnumEntry>
    <pValue>FileSelectorReg</pValue>
  </Enumeration>
  <IntReg Name="FileSelectorReg">
    <Address>0x10100</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Enumeration Name="FileOperationSelector" NameSpace="Standard">
    <Visibility>Guru</Visibility>
    <EnumEntry Name="Open"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Close"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Read"><Value>2</Value></EnumEntry>
    <EnumEntry Name="Write"><Value>3</Value></EnumEntry>
    <pValue>FileOperationSelectorReg</pValue>
  </Enumeration>
  <IntReg Name="FileOperationSelectorReg">
    <Address>0x10104</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Enumeration Name="FileOpenMode" NameSpace="Standard">
    <Visibility>Guru</Visibility>
    <EnumEntry Name="Read"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Write"><Value>1</Value></EnumEntry>
    <pValue>FileOpenModeReg</pValue>
  </Enumeration>
  <IntReg Name="FileOpenModeReg">
    <Address>0x10108</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Command Name="FileOperationExecute" NameSpace="Standard">
    <Visibility>Guru</Visibility>
    <pValue>FileOperationExecuteReg</pValue><CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="FileOperationExecuteReg">
    <Address>0x1010C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="FileAccessOffset" NameSpace="Standard">
    <Visibility>Guru</Visibility>
    <pValue>FileAccessOffsetReg</pValue><Min>0</Min><Max>4294967295</Max>
  </Integer>
  <IntReg Name="FileAccessOffsetReg">
    <Address>0x10110</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="FileAccessLength" NameSpace="Standard">
    <Visibility>Guru</Visibility>
    <pValue>FileAccessLengthReg</pValue><Min>0</Min><Max>512</Max>
  </Integer>
  <IntReg Name="FileAccessLengthReg">
    <Address>0x10114</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Register Name="FileAccessBuffer" NameSpace="Standard">
    <Visibility>Guru</Visibility>
    <Address>0x10200</Address><Length>512</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable>
  </Register>
  <Enumeration Name="FileOperationStatus" NameSpace="Standard">
    <Visibility>Guru</Visibility>
    <EnumEntry Name="Success"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Failure"><Value>1</Value></EnumEntry>
    <pValue>FileOperationStatusReg</pValue>
  </Enumeration>
  <IntReg Name="FileOperationStatusReg">
    <Address>0x10118</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="FileOperationResult" NameSpace="Standard">
    <Visibility>Guru</Visibility>
    <pValue>FileOperationResultReg</pValue>
  </Integer>
  <IntReg Name="FileOperationResultReg">
    <Address>0x1011C</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="FileSize" NameSpace="Standard">
    <Visibility>Guru</Visibility>
    <pValue>FileSizeReg</pValue>
  </Integer>
  <IntReg Name="FileSizeReg">
    <Address>0x10120</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="FileChecksum" NameSpace="Custom">
    <Visibility>Guru</Visibility>
    <ToolTip>Sum of the file's little-endian 32-bit words.</ToolTip>
    <pValue>FileChecksumReg</pValue>
  </Integer>
  <IntReg Name="FileChecksumReg">
    <Address>0x10124</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>

  <!-- Indirect register access (no category: register tools use it by address). An address
       written to a pair's address register selects the register its data register reaches. -->
  <IntReg Name="RegisterWriteAddress">
    <Address>0xA184</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="RegisterWriteData">
    <Address>0xA188</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="RegisterReadAddress">
    <Address>0xA18C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="RegisterReadData">
    <Address>0xA190</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>

  <Port Name="Device" NameSpace="Standard"/>
</RegisterDescription>
)XML";

}  // namespace gevemu
