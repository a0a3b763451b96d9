// The Japanese catalogue: the same tree as the English one, every placeholder and piece kept.
import type { Catalogue } from "./catalogue";

export const ja: Catalogue = {
  general: {
    ok: "OK",
    completed: "完了",
    cancel: "キャンセル",
    delete: "削除",
    next: "次へ",
    create: "作成",
    register: "登録",
    back: "戻る",
    open: "開く",
    close: "閉じる",
    select: "選択",
    change: "変更",
    update: "更新",
    search: "検索",
  },
  sidebar: {
    home: "ホーム",
    list: "リスト",
    notification: "通知",
    library: {
      self: "ライブラリ",
      tooltip: "ZINDOのライブラリページをブラウザで開く",
    },
    preference: "設定",
  },
  asset: {
    noItemsRegistered: {
      title: "アイテムが登録されていません",
      action: "ライブラリページをブラウザで開く",
    },
    noItemsFound: {
      title: "条件に一致するアイテムが見つかりません",
      action: "フィルターをクリア",
    },
    import: {
      downloading: "ダウンロード中... ({0}%)",
      extracting: "展開中... ({0}%)",
      downloadSkipped: "ダウンロードをスキップしました",
      failed: "失敗しました",
      queueFull: {
        title: "これ以上同時にインポートできません",
        description: "同時にインポートできるファイルは{0}個までです。",
      },
      itemNotSupported: {
        title: {
          line1: "非公開または削除された商品のダウンロードは",
          line2: "このバージョンではサポートされていません。",
        },
        description: "ご了承ください。",
      },
      importStarted: {
        downloadEnabled: "アイテムのインポートを開始しました",
        downloadDisabled: "ダウンロードせずにアイテムを登録しました",
        action: "詳細",
      },
    },
    dialog: {
      menu: {
        copyFolderPath: {
          button: "フォルダのパスをコピー",
          success: "フォルダのパスをコピーしました",
          error: "フォルダのパスを取得できませんでした",
        },
        removeFromList: {
          button: "リストから削除",
          success: "アイテムをリストから削除しました",
          error: "アイテムをリストから削除できませんでした",
        },
        deleteConfirmation: {
          title: "このアイテムを削除しますか？",
          descriptionLine1: "登録情報だけでなく、ディスク上のファイルも削除されます。",
          descriptionLine2: "この操作は取り消せません！",
          success: "アイテムを削除しました",
          error: "アイテムを削除できませんでした",
        },
      },
      fileExplorer: {
        contextMenu: {
          openInExplorer: "エクスプローラーで開く",
          delete: {
            success: "削除しました",
            error: "削除できませんでした",
          },
        },
        emptyFolder: {
          line1: "フォルダは空です",
          line2: "ファイルを使用するにはダウンロードしてください",
          action: {
            zindoItem: {
              onDownloadEnabled: "ZINDOの商品ページを開く",
              onDownloadDisabled: "ダウンロードを有効にしてZINDOの商品ページを開く",
            },
            userItem: {
              openInExplorer: "エクスプローラーで開く",
            },
          },
        },
        previewWindow: {
          title: {
            multipleItemsSelected: "詳細を表示するには項目を1つだけ選択してください",
            noItemsSelected: "項目を選択すると詳細が表示されます",
          },
          lastModifiedAt: "最終更新日時",
          size: "サイズ",
          loading: {
            unitypackage: "Unitypackageを読み込み中...",
            zip: "ZIPを読み込み中...",
            unknown: "ファイルを読み込み中...",
          },
          fbx: {
            loadTimeWarning: "FBXファイルの読み込みには時間がかかる場合があります。",
            interactionDisabledWarning: "読み込み中はアプリを操作できません。",
            load: "FBXプレビューを読み込む",
          },
          failed: "読み込みに失敗しました",
        },
        // item dialog: the progress toast of files dropped on the explorer
        importing: "{0} 件を追加しています: {1}",
        dragAndDrop: "ファイルやフォルダをドラッグ＆ドロップして追加",
      },
    },
    addItem: {
      buttonTooltip: "アイテムを追加",
      modeSelect: {
        title: "アイテムを追加",
        description: "アプリにアイテムを登録します",
        fromLibrary: {
          title: "ライブラリから直接追加する",
          description: {
            line1: "ZINDOからアイテムをダウンロードして追加します",
            line2: "ファイルの更新を自動で検出して通知します",
          },
          openLibraryPage: "ライブラリページを開く",
        },
        fromZindo: {
          title: "ZINDOで公開中のアイテムを登録する",
          description: "ZINDOの商品ページから情報を取得して登録します",
          action: "ZINDOのURLの入力へ進む",
        },
        enterManually: {
          title: "手動で情報を登録する",
          description: "アイテムの情報を手動で入力して登録します",
          action: "入力へ進む",
        },
      },
      zindoInput: {
        title: "ZINDOの商品ページのURLまたはIDを入力",
        description: "商品情報を取り込むZINDOの商品ページのURLまたはIDを入力してください",
        input: {
          label: "ZINDOの商品ページのURLまたはID",
          placeholder: "例: {0} または {1}",
        },
        status: {
          checking: "取得中...",
          valid: "商品が見つかりました！",
          notAZindoURL: "商品ページのURLではありません",
          notFound: "商品は非公開または削除されています",
          alreadyRegistered: "この商品はすでに登録されています",
          error: "商品情報を取得できませんでした",
        },
        aboutManualInput: {
          prefix: "商品が非公開または削除されている場合は、",
          registerManually: "手動で情報を登録",
          suffix: "してください。",
        },
      },
      manualInput: {
        title: "アイテム情報を入力",
        description: "表示や絞り込みに使うアイテムの情報を入力してください",
        inputs: {
          name: {
            label: "アイテム名",
            placeholder: "アイテム名を入力",
          },
          shop: {
            label: "ショップ名",
            placeholder: "ショップ名を入力",
          },
          ageRestriction: {
            label: "年齢制限",
            safe: "全年齢",
            adultOnly: "R-18",
          },
          description: {
            label: "説明",
            placeholder: "アイテムの説明やメモを入力",
          },
        },
      },
      toast: {
        registeredSuccessfully: "アイテムを登録しました！",
      },
      filePicker: {
        label: "追加するファイルを選択",
        optional: "(任意)",
        additionalItems: "ほか{0}件",
        selectFile: "ファイルを選択",
        selectFolder: "フォルダを選択",
        dragAndDrop: {
          prefix: "ファイルやフォルダを",
          highlight: "ドラッグ＆ドロップ",
          suffix: "で追加することもできます",
        },
      },
    },
    downloadManager: {
      title: "ダウンロードマネージャー",
      description: "ファイルのダウンロードの設定と状況を確認できます。",
      skipFileDownload: {
        label: "ファイルのダウンロードをスキップ",
        description: {
          enabled: "ファイルはダウンロードされず、アイテムの情報のみが登録されます。",
          disabled: "ファイルがダウンロードされ、ZIPファイルは展開されます。",
        },
      },
      emptyDescription: "インポート中はここに進捗が表示されます",
    },
    importFailed: {
      itemNameAvailable: "インポートに失敗しました ({0})",
      itemNameUnavailable: "アイテムのインポートに失敗しました",
    },
  },
  filter: {
    button: "フィルター",
    popover: {
      amountOfFiltersApplied: "{0}件のフィルターを適用中",
      reset: "フィルターをクリア",
      ageRestriction: {
        self: "年齢制限",
        all: "全年齢",
        adultOnly: "R-18のみ",
      },
      category: {
        parent: {
          self: "カテゴリー",
          placeholder: "カテゴリーを選択",
        },
        sub: {
          self: "サブカテゴリー",
          placeholder: "サブカテゴリーを選択",
        },
      },
      tag: {
        self: "タグ",
        selected: "{0}件選択中",
        clear: "クリア",
      },
    },
    invalidTextForSearch: "検索の構文が正しくありません",
  },
  sort: {
    name: {
      asc: "商品名 (昇順)",
      desc: "商品名 (降順)",
    },
    shop: {
      asc: "ショップ名 (昇順)",
      desc: "ショップ名 (降順)",
    },
    importedAt: {
      asc: "登録日 (古い順)",
      desc: "登録日 (新しい順)",
    },
    publishedAt: {
      asc: "公開日 (古い順)",
      desc: "公開日 (新しい順)",
    },
  },
  list: {
    filter: {
      all: "すべて",
      list: "リスト",
      smartList: "スマートリスト",
    },
    background: {
      noLists: "リストがありません",
    },
    create: {
      button: "新しいリストを作成",
      dialog: {
        title: "新しいリストを作成",
        description: "リストを作成するための情報を入力してください",
        type: {
          self: "種類",
          normal: "リスト",
          smart: "スマートリスト",
          smartListHelp: {
            message: "スマートリストとは？",
            tooltip: "スマートリストは、指定した条件に合うアイテムを自動で一覧にします",
          },
        },
        listName: {
          self: "名前",
          placeholder: "リスト名",
        },
        listDescription: {
          self: "説明",
          placeholder: "リストの説明",
        },
      },
      result: {
        normal: {
          success: "リストを作成しました",
          error: "リストを作成できませんでした",
        },
        smart: {
          success: "スマートリストを作成しました",
          error: "スマートリストを作成できませんでした",
        },
      },
    },
    normal: {
      background: {
        empty: {
          title: "アイテムが追加されていません",
          action: "アイテムを追加",
        },
      },
      addItem: {
        dialogTitle: "リストに追加するアイテムを選択",
        dialogDescription: "リストに追加するアイテムを選択してください",
        dialogSearchPlaceholder: "アイテムを検索",
        dialogSearchNotFound: "条件に一致するアイテムが見つかりません",
        clearSelection: "選択を解除",
        action: "{0}件のアイテムをリストに追加",
        success: "アイテムをリストに追加しました",
        error: "アイテムを追加できませんでした",
      },
      menu: {
        addItem: "アイテムを追加",
      },
      deleteConfirmation: {
        title: "リストを削除しますか？",
        descriptionLine1: "このリストを削除してもよろしいですか？",
        descriptionLine2: "この操作は取り消せません！",
        result: {
          success: "リストを削除しました",
        },
      },
    },
    smart: {
      menu: {
        changeCriteria: "条件を変更",
      },
      deleteConfirmation: {
        title: "スマートリストを削除しますか？",
        descriptionLine1: "このスマートリストを削除してもよろしいですか？",
        descriptionLine2: "この操作は取り消せません！",
      },
      criteriaEditor: {
        dialog: {
          title: {
            create: "スマートリストの条件を設定",
            edit: "スマートリストの条件を編集",
          },
          description: "アイテムを自動で表示するための条件を設定してください",
        },
        textSearch: "テキスト検索",
        previewTitle: "フィルターのプレビュー ({0}件)",
        result: {
          success: {
            updated: "スマートリストの条件を更新しました",
          },
        },
      },
    },
    header: {
      searchPlaceholder: "リスト内を検索",
    },
  },
  notification: {
    self: "通知",
    markAllAsRead: "すべて既読にする",
    footer: {
      noPreviousNotifications: "これより前の通知はありません",
      noNotifications: "通知はありません",
    },
    contents: {
      unknownVariation: "バリエーション {0}",
      latestDownloadableAvailable: {
        section1: "",
        section2: " の ",
        section3: " にファイルの更新があります",
        unknownItem: "バリエーション {0} にファイルの更新があります",
      },
      downloadFailed: {
        section1: "",
        section2: " の ",
        section3: " のダウンロードに失敗しました。ブラウザでもう一度ダウンロードボタンをクリックしてください。",
      },
      extractionFailed: {
        section1: "",
        section2: " の ",
        section3: " の展開に失敗しました：",
      },
    },
    update: {
      card: {
        title: "Quorvelの新しいアップデートがあります！",
        action: "ダウンロード",
      },
      dialog: {
        title: "アップデートをダウンロード中...",
        description: {
          inProgress: "アプリのアップデートをダウンロードしています。しばらくお待ちください。",
          completed: "アップデートのダウンロードが完了しました。再起動してアップデートを適用してください！",
          failed: "アップデートをダウンロードできませんでした。しばらくしてからもう一度お試しください。",
        },
        autoRestart: "ダウンロード完了後に自動で再起動する",
        install: "再起動してアップデート！",
      },
      downloadError: "アップデートをダウンロードできませんでした",
      unverifiable:
        "Quorvel {0} が公開されていますが、このビルドはアップデートを検証できないため、ここでは提供されません。",
    },
  },
  preference: {
    self: "設定",
    dataPath: {
      self: "データの保存先",
      dialog: {
        title: "データの保存先を変更",
        description: "現在の保存先から新しい保存先へデータを移動します",
        currentPath: "現在の保存先",
        newPath: {
          self: "新しい保存先",
          placeholder: "パスを入力",
          validation: {
            checking: "確認中...",
            valid: "使用できます",
            notADirectory: "同じ名前のファイルがあるため、フォルダとして使用できません",
            notEmpty: "空でないフォルダは使用できません",
            unableToCreateDirectory: "フォルダを作成できません",
            invalidPath: "無効なパスです",
          },
        },
        footerNotice: "ファイルの移動には時間がかかる場合があります",
        migration: {
          inProgress: "ファイルを移動中...",
          result: {
            success: "データの保存先を変更しました",
            error: "保存先を変更できませんでした",
            cancelled: "キャンセルしました",
          },
        },
      },
    },
    theme: {
      self: "テーマ",
      placeholder: "テーマを選択",
      values: {
        light: "ライト",
        dark: "ダーク",
        system: "システム設定に従う",
      },
    },
    language: {
      self: "言語",
    },
  },
  setup: {
    tosNavBar: {
      message:
        "Quorvelの利用規約が更新されました。アプリを引き続きご利用いただくには、内容をご確認のうえ同意してください。",
      action: "確認する",
    },
    welcome: {
      appDescription: "ZINDO公式ファイル管理ツール",
      bottomOfTheTitle: "Quorvel",
      termsOfService: {
        preToS: "",
        tos: "利用規約",
        betweenToSAndPrivacyPolicy: " と ",
        privacyPolicy: "プライバシーポリシー",
        postPrivacyPolicy: " に同意する",
        dialogDescription: "以下の個別利用規約に同意すると、セットアップを続けられます。",
      },
      action: "セットアップを始める！",
    },
    languageAndTheme: {
      title: "言語とテーマ",
      description: "アプリの表示言語とテーマを設定してください",
    },
    dataStorageLocation: {
      title: "アイテムデータの保存先を設定",
      description: "ダウンロードしたアイテムのデータを保存する場所を選択してください",
    },
    importInstruction: {
      title: "最初のアイテムをインポートしよう",
      description: {
        line1: "ZINDOでファイルをダウンロードするときに、",
        line2: "「Quorvelでダウンロード」を選択してください",
      },
      openLibraryPage: "ZINDOのライブラリページを開く",
      skip: "今はスキップ",
    },
    importStarted: {
      title: "アイテムのインポートが始まりました！",
      description: "インポートしたアイテムはアプリのホームタブで確認できます",
    },
    completed: {
      title: "セットアップが完了しました！",
      action: "ホームへ",
    },
  },
  misc: {
    copiedToClipboard: "パスをコピーしました",
    // Home screen: a read that failed outright, a screen that failed to load.
    connectionFailed: {
      title: "Quorvelに接続できませんでした",
      description: "ライブラリを読み込めませんでした: {0}",
      screen: "画面を読み込めませんでした",
      retry: "再試行",
    },
  },
};
