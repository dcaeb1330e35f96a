object Form1: TForm1
  Left = 150
  Top = 235
  BorderIcons = [biSystemMenu, biMinimize]
  BorderStyle = bsDialog
  Caption = 'Vornak Telmora Beta'
  ClientHeight = 223
  ClientWidth = 681
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object Image1: TImage
    Left = 0
    Top = 0
    Width = 265
    Height = 65
    Picture.Data = {
      @LOGO_PICTURE_DATA@}
  end
  object Image2: TImage
    Left = 264
    Top = 0
    Width = 417
    Height = 63
    Picture.Data = {
      @BANNER_PICTURE_DATA@}
    Stretch = True
  end
  object Label1: TLabel
    Left = 416
    Top = 16
    Width = 165
    Height = 13
    Caption = 'Copyright (c) 2026 Vornak Softwares'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWhite
    Font.Height = -11
    Font.Name = 'MS Sans Serif'
    Font.Style = []
    ParentFont = False
    Transparent = True
  end
  object Label2: TLabel
    Left = 416
    Top = 40
    Width = 86
    Height = 13
    Caption = 'All rights reserved.'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWhite
    Font.Height = -11
    Font.Name = 'MS Sans Serif'
    Font.Style = []
    ParentFont = False
    Transparent = True
  end
  object Label4: TLabel
    Left = 320
    Top = 80
    Width = 89
    Height = 13
    Caption = 'Current Commands'
  end
  object Label3: TLabel
    Left = 320
    Top = 104
    Width = 353
    Height = 39
    Caption = 
      'Telmora helps you to define commands which can be used in the "R' +
      'un" dialog to start programs, batch files, DOS command files and' +
      ' Screen Saver files easily.'
    WordWrap = True
  end
  object Label7: TLabel
    Left = 320
    Top = 144
    Width = 352
    Height = 39
    Caption = 
      'You can choose a command from the above menu for editing or defi' +
      'ning a new command by entering the name of the command and choos' +
      'e the path by the ... button.'
    WordWrap = True
  end
  object Label8: TLabel
    Left = 320
    Top = 200
    Width = 353
    Height = 17
    Caption = 'Permission of Registry I/O is required.'
    WordWrap = True
  end
  object Label9: TLabel
    Left = 320
    Top = 184
    Width = 353
    Height = 13
    Caption = 
      'You are not needed to enter ".EXE" for the command at the ''Run d' +
      'ialog".'
  end
  object GroupBox2: TGroupBox
    Left = 8
    Top = 80
    Width = 297
    Height = 129
    Caption = 'New/Edit Command'
    TabOrder = 0
    object Label5: TLabel
      Left = 24
      Top = 24
      Width = 47
      Height = 13
      Caption = 'Command'
    end
    object Label6: TLabel
      Left = 48
      Top = 56
      Width = 22
      Height = 13
      Caption = 'Path'
    end
    object Edit3: TEdit
      Left = 80
      Top = 24
      Width = 177
      Height = 21
      TabOrder = 0
    end
    object Button3: TButton
      Left = 80
      Top = 88
      Width = 75
      Height = 25
      Caption = 'OK'
      TabOrder = 1
      OnClick = Button3Click
    end
    object Edit1: TEdit
      Left = 80
      Top = 56
      Width = 177
      Height = 21
      TabOrder = 2
    end
    object Button2: TButton
      Left = 264
      Top = 56
      Width = 25
      Height = 25
      Caption = '...'
      TabOrder = 3
      OnClick = Button2Click
    end
  end
  object Button1: TButton
    Left = 568
    Top = 16
    Width = 75
    Height = 25
    Caption = 'Button1'
    TabOrder = 1
    Visible = False
    OnClick = Button1Click
  end
  object ComboBox1: TComboBox
    Left = 416
    Top = 80
    Width = 241
    Height = 22
    BevelKind = bkFlat
    Style = csOwnerDrawVariable
    ItemHeight = 16
    TabOrder = 2
    OnChange = ComboBox1Change
  end
  object OpenDialog1: TOpenDialog
    Filter = 
      'Executables (EXE)|*.exe|Batch (BAT)|*.bat|DOS Command Files (COM' +
      ')|*.com|Screen Savers (SCR)|*.scr|All Files|*.*'
  end
end
